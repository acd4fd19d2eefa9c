// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Pdf
import QtQuick.Window
import Vemparisto.Annotator
import Vemparisto.Ui

// The "PDF Annotator" window: the document on the left (open it or drop it there), the AI's study
// notes on the right. Choosing a note shows its page and passage. Rules live in the view model;
// while it is busy the controls that would start something else are off.
Window {
    id: window

    // Made with its own view model; a host may hand in another.
    property PDFAnnotatorViewModel viewModel: PDFAnnotatorViewModel {}

    title: viewModel.fileName.length > 0 ? "PDF Annotator — " + viewModel.fileName : "PDF Annotator"
    width: 1180
    height: 780
    minimumWidth: 900
    minimumHeight: 600
    color: Theme.windowBackground

    readonly property string progressText: viewModel.isOpening ? "Opening…"
                                         : viewModel.extractionProgress.length > 0 ? "Reading " + viewModel.extractionProgress
                                         : viewModel.annotationProgress

    // "Open…" starts where the last PDF was opened from.
    function openPicker() {
        const folder = SaveDialogs.startFolder(openDialog.kind)
        openDialog.currentFolder = folder
        openDialog.open()
        SaveDialogs.fillIn(openDialog, folder)
    }
    function fitPages() {
        const viewer = viewerLoader.item
        if (!viewer || viewer.view.document.status !== PdfDocument.Ready)
            return
        const size = viewer.view.document.pagePointSize(0)
        if (size.width > 0)
            viewer.view.renderScale = Math.min(1.5, (viewer.view.width - 40) / size.width)
        reselect.restart() // once the pages have been laid out at the new scale
    }
    Timer {
        id: reselect
        interval: 80
        onTriggered: window.showSelection()
    }
    // Shows the chosen note's page, with its passage marked when the text layer holds it.
    function showSelection() {
        const location = window.viewModel.selectedLocation
        const viewer = viewerLoader.item
        if (!viewer || location.page === undefined)
            return
        if (location.found) {
            viewer.view.searchString = location.passage
            viewer.view.goToLocation(location.page, Qt.point(location.x, location.y), 0)
        } else {
            viewer.view.searchString = ""
            viewer.view.goToPage(location.page)
        }
    }
    // Save dialogs start where the last file of their kind went, with the suggested name filled in.
    function openSaveDialog(dialog, suggestedName) {
        dialog.ask(suggestedName)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // ---- toolbar ----
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 52
            color: Theme.cardBackground

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 8

                AnnotatorButton {
                    objectName: "openButton"
                    symbol: "doc.badge.plus"
                    text: "Open…"
                    enabled: !window.viewModel.isBusy
                    onClicked: window.openPicker()
                }
                // Fixed for a run once it starts: changed only between runs.
                AnnotatorPicker {
                    objectName: "stylePicker"
                    enabled: !window.viewModel.isBusy
                    caption: "Style"
                    model: window.viewModel.styleNames
                    currentIndex: window.viewModel.annotationStyle
                    onActivated: (index) => window.viewModel.annotationStyle = index
                    Layout.preferredWidth: 260
                }
                AnnotatorPicker {
                    objectName: "providerPicker"
                    enabled: !window.viewModel.isBusy
                    caption: "AI"
                    model: window.viewModel.providerNames
                    currentIndex: window.viewModel.selectedProvider
                    onActivated: (index) => window.viewModel.selectedProvider = index
                    Layout.preferredWidth: 150
                }
                AnnotatorButton {
                    objectName: "annotateButton"
                    symbol: "sparkles"
                    text: "Annotate"
                    prominent: true
                    busy: window.viewModel.isAnnotating
                    enabled: window.viewModel.hasDocument && !window.viewModel.isBusy
                    onClicked: window.viewModel.startAnnotating()
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    BusyIndicator {
                        visible: window.progressText.length > 0
                        running: visible
                        Layout.preferredWidth: 18
                        Layout.preferredHeight: 18
                    }
                    Text {
                        objectName: "progressText"
                        Layout.fillWidth: true
                        text: window.progressText
                        textFormat: Text.PlainText
                        font: Theme.captionText
                        color: Theme.secondaryText
                        elide: Text.ElideRight
                    }
                }

                AnnotatorButton {
                    objectName: "historyButton"
                    symbol: "clock.arrow.circlepath"
                    text: "History"
                    onClicked: window.viewModel.showHistorySheet = true
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separatorLine }

        // ---- failure ----
        Rectangle {
            objectName: "errorBanner"
            Layout.fillWidth: true
            visible: window.viewModel.errorMessage.length > 0
            implicitHeight: errorRow.implicitHeight + 16
            color: Qt.alpha(Theme.systemRed, 0.08)

            RowLayout {
                id: errorRow
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 8
                spacing: 8
                SymbolIcon {
                    name: "exclamationmark.circle.fill"
                    color: Theme.systemRed
                    Layout.alignment: Qt.AlignTop
                }
                Text {
                    objectName: "errorText"
                    Layout.fillWidth: true
                    text: window.viewModel.errorMessage
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 6
                    elide: Text.ElideRight
                    font: Theme.captionText
                    color: Theme.primaryText
                }
                AnnotatorButton {
                    symbol: "xmark"
                    text: ""
                    implicitWidth: 30
                    onClicked: window.viewModel.dismissError()
                }
            }
        }

        // ---- body ----
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Item {
                id: documentArea
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true

                Loader {
                    id: viewerLoader
                    anchors.fill: parent
                    active: window.viewModel.hasDocument
                    sourceComponent: Item {
                        property alias view: pdfView
                        PdfDocument {
                            id: pdfDocument
                            source: window.viewModel.documentSource
                            // Pages fit the width, up to one and a half times their size.
                            onStatusChanged: if (pdfDocument.status === PdfDocument.Ready) Qt.callLater(window.fitPages)
                        }
                        PdfMultiPageView {
                            id: pdfView
                            objectName: "pdfView"
                            anchors.fill: parent
                            document: pdfDocument
                            onWidthChanged: Qt.callLater(window.fitPages)
                        }
                    }
                }

                // No document: what to do, and the drop target's look.
                Rectangle {
                    objectName: "emptyState"
                    anchors.fill: parent
                    anchors.margins: 24
                    visible: !window.viewModel.hasDocument
                    radius: 14
                    color: dropArea.containsDrag ? Qt.alpha(Theme.accent, 0.08) : Theme.subtleFill
                    border.width: dropArea.containsDrag ? 2 : 1
                    border.color: dropArea.containsDrag ? Theme.accent : Theme.separatorLine

                    ColumnLayout {
                        anchors.centerIn: parent
                        width: Math.min(parent.width - 48, 420)
                        spacing: 10
                        SymbolIcon {
                            Layout.alignment: Qt.AlignHCenter
                            name: "doc.richtext"
                            size: 44
                            color: Theme.tertiaryText
                        }
                        Text {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: window.viewModel.annotationCount > 0 ? "This run's PDF is not available"
                                                                      : "Open a PDF to annotate"
                            textFormat: Text.PlainText
                            font: Theme.sectionTitle
                            color: Theme.primaryText
                        }
                        Text {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: window.viewModel.annotationCount > 0
                                  ? "The notes are shown on the right. Open the PDF again to see them on its pages."
                                  : "Drop a PDF here or choose one. The AI reads it chunk by chunk and writes study notes in the margin."
                            textFormat: Text.PlainText
                            font: Theme.captionText
                            color: Theme.secondaryText
                        }
                        AnnotatorButton {
                            Layout.alignment: Qt.AlignHCenter
                            symbol: "doc.badge.plus"
                            text: "Open…"
                            prominent: true
                            enabled: !window.viewModel.isBusy
                            onClicked: window.openPicker()
                        }
                    }
                }

                DropArea {
                    id: dropArea
                    objectName: "dropArea"
                    anchors.fill: parent
                    keys: ["text/uri-list", "application/pdf"]
                    enabled: !window.viewModel.isBusy
                    onDropped: (drop) => {
                        const bytes = drop.formats.indexOf("application/pdf") >= 0
                                    ? drop.getDataAsArrayBuffer("application/pdf") : new ArrayBuffer(0)
                        window.viewModel.drop(drop.urls, bytes)
                        drop.accept(Qt.CopyAction)
                    }
                }
            }

            Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: Theme.separatorLine }

            // ---- notes ----
            Rectangle {
                objectName: "notesPanel"
                visible: window.viewModel.showAnnotationPanel
                Layout.fillHeight: true
                Layout.preferredWidth: Math.max(320, Math.min(420, window.width * 0.32))
                Layout.minimumWidth: 320
                Layout.maximumWidth: 420
                clip: true
                color: Theme.cardBackground

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 0 // the panel's width, not the texts' unwrapped one
                        Layout.margins: 12
                        spacing: 8
                        RowLayout {
                            Layout.fillWidth: true
                            Text {
                                Layout.fillWidth: true
                                text: window.viewModel.annotationCount > 0 ? "Notes (" + window.viewModel.annotationCount + ")"
                                                                          : "Notes"
                                textFormat: Text.PlainText
                                font: Theme.cardTitle
                                color: Theme.primaryText
                            }
                        }
                        Text {
                            objectName: "notesAuthor"
                            Layout.fillWidth: true
                            text: "Study notes written by AI (" + (window.viewModel.notesModel.length > 0
                                                                   ? window.viewModel.notesModel
                                                                   : window.viewModel.providerNames[window.viewModel.selectedProvider])
                                  + "). Use them to understand the reading; they are not your own work."
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: Theme.microText
                            color: Theme.secondaryText
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Text {
                                text: "Export"
                                textFormat: Text.PlainText
                                font: Theme.captionText
                                color: Theme.secondaryText
                            }
                            AnnotatorButton {
                                objectName: "exportMarkdownButton"
                                symbol: "square.and.arrow.down"
                                text: "Markdown…"
                                enabled: window.viewModel.canExportNotes && !window.viewModel.isExporting
                                onClicked: window.openSaveDialog(saveMarkdownDialog, window.viewModel.suggestedMarkdownName)
                            }
                            AnnotatorButton {
                                objectName: "exportPdfButton"
                                symbol: "square.and.arrow.down"
                                text: "PDF…"
                                busy: window.viewModel.isExporting
                                enabled: window.viewModel.hasDocument && !window.viewModel.isExporting
                                onClicked: window.openSaveDialog(savePdfDialog, window.viewModel.suggestedPdfName)
                            }
                            Item { Layout.fillWidth: true }
                        }
                        RowLayout {
                            objectName: "exportSaved"
                            Layout.fillWidth: true
                            visible: window.viewModel.exportNotice.length > 0
                            spacing: 4
                            SymbolIcon { name: "checkmark.circle.fill"; size: 12; color: "#2e9d4a" }
                            Text {
                                objectName: "exportNotice"
                                Layout.fillWidth: true
                                text: window.viewModel.exportNotice
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                maximumLineCount: 1
                                font: Theme.captionText
                                color: Theme.secondaryText
                            }
                        }
                    }
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separatorLine }

                    ListView {
                        id: notesList
                        objectName: "notesList"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 0
                        Layout.fillHeight: true
                        clip: true
                        spacing: 2
                        topMargin: 6
                        bottomMargin: 6
                        model: window.viewModel.annotations
                        currentIndex: window.viewModel.selectedIndex
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar {}

                        delegate: AnnotationCard {
                            id: cardDelegate
                            required property int index
                            required property var model

                            typeLabel: model.typeLabel
                            typeIcon: model.typeIcon
                            typeColor: model.typeColor
                            highlight: model.highlight
                            note: model.note
                            pageHint: model.pageHint
                            width: ListView.view.width - 12
                            x: 6
                            isSelected: window.viewModel.selectedIndex === index
                            TapHandler { onTapped: window.viewModel.selectedIndex = cardDelegate.index }
                            HoverHandler { cursorShape: Qt.PointingHandCursor }
                        }

                        Text {
                            anchors.centerIn: parent
                            width: parent.width - 48
                            visible: notesList.count === 0
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: window.viewModel.isAnnotating ? "The notes appear here chunk by chunk."
                                                                : "No notes yet. Open a PDF and choose Annotate."
                            textFormat: Text.PlainText
                            font: Theme.captionText
                            color: Theme.secondaryText
                        }
                    }
                }
            }
        }
    }

    Connections {
        target: window.viewModel
        function onSelectedAnnotationChanged() { window.showSelection() }
    }

    FileDialog {
        id: openDialog
        objectName: "openDialog"
        readonly property string kind: "openPdf"
        title: "Open PDF"
        nameFilters: ["PDF documents (*.pdf *.PDF)"]
        onAccepted: {
            SaveDialogs.rememberFolder(kind, selectedFile)
            window.viewModel.openPDF(selectedFile)
        }
    }
    SaveFileDialog {
        id: saveMarkdownDialog
        objectName: "saveMarkdownDialog"
        kind: "markdown"
        title: "Export Notes as Markdown"
        nameFilters: ["Markdown (*.md)", "Text (*.txt)"]
        onChosen: (file) => window.viewModel.saveMarkdown(file)
    }
    SaveFileDialog {
        id: savePdfDialog
        objectName: "savePdfDialog"
        kind: "pdf"
        title: "Export Annotated PDF"
        nameFilters: ["PDF documents (*.pdf)"]
        onChosen: (file) => window.viewModel.saveAnnotatedPDF(file)
    }

    Popup {
        id: historyPopup
        objectName: "historyPopup"
        parent: Overlay.overlay
        x: Math.round((window.width - width) / 2)
        y: Math.round((window.height - height) / 2)
        width: Math.min(560, window.width - 80)
        height: Math.min(560, window.height - 80)
        modal: true
        Overlay.modal: Backdrop {}
        padding: 0
        background: null
        visible: window.viewModel.showHistorySheet
        onClosed: window.viewModel.showHistorySheet = false
        contentItem: Loader {
            active: historyPopup.visible
            sourceComponent: AnnotationHistorySheet {
                viewModel: window.viewModel
                onDismissRequested: window.viewModel.showHistorySheet = false
            }
        }
    }
}
