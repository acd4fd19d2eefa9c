// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Annotator
import Vemparisto.Ui

// The runs kept in the history: restore one (its notes, provider and style, and its PDF when that
// file is still there), delete one, or clear them all after a confirmation. Shows how much room
// the history takes.
Rectangle {
    id: sheet

    required property PDFAnnotatorViewModel viewModel
    readonly property AnnotationHistoryStore store: viewModel.historyStore
    // Re-read whenever the files change (the size is computed on every read).
    readonly property string sizeText: { store.count; return store.storageSizeText }
    signal dismissRequested()

    implicitWidth: 460
    implicitHeight: 480
    radius: 12
    color: Theme.cardBackground
    border.width: 1
    border.color: Theme.separatorLine

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            SymbolIcon { name: "clock.arrow.circlepath"; color: Theme.accent }
            Text {
                text: "Annotation History"
                textFormat: Text.PlainText
                font: Theme.cardTitle
                color: Theme.primaryText
                Layout.fillWidth: true
            }
            AnnotatorButton {
                objectName: "closeHistoryButton"
                symbol: "xmark"
                text: "Close"
                onClicked: sheet.dismissRequested()
            }
        }

        Text {
            objectName: "historySize"
            text: sheet.store.count + (sheet.store.count === 1 ? " run" : " runs") + " · " + sheet.sizeText + " on disk"
            textFormat: Text.PlainText
            font: Theme.captionText
            color: Theme.secondaryText
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separatorLine }

        ListView {
            id: list
            objectName: "historyList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 4
            model: sheet.store
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: Rectangle {
                id: row
                required property int index
                required property string fileName
                required property string notesModel
                required property string styleName
                required property string dateText
                required property var annotationCount
                required property bool hasDocument

                width: ListView.view.width
                implicitHeight: rowLayout.implicitHeight + 16
                radius: 8
                color: rowHover.hovered ? Theme.hoverFill : Theme.subtleFill
                HoverHandler { id: rowHover }

                RowLayout {
                    id: rowLayout
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 8
                    SymbolIcon {
                        name: "doc.richtext"
                        color: row.hasDocument ? Theme.accent : Theme.tertiaryText
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            text: row.fileName.length > 0 ? row.fileName : "Untitled"
                            textFormat: Text.PlainText
                            font: Theme.rowLabel
                            color: Theme.primaryText
                            elide: Text.ElideRight
                        }
                        // Wrapped, never cut: the date keeps a line of its own, whole.
                        Text {
                            objectName: "historyRunDetails"
                            Layout.fillWidth: true
                            text: row.annotationCount + " notes · " + row.styleName + " · " + row.notesModel
                                  + (row.hasDocument ? "" : " · PDF not found")
                            textFormat: Text.PlainText
                            font: Theme.microText
                            color: Theme.secondaryText
                            wrapMode: Text.Wrap
                        }
                        Text {
                            objectName: "historyRunDate"
                            Layout.fillWidth: true
                            text: row.dateText
                            textFormat: Text.PlainText
                            font: Theme.microText
                            color: Theme.secondaryText
                            wrapMode: Text.Wrap
                        }
                    }
                    AnnotatorButton {
                        objectName: "restoreButton"
                        symbol: "arrow.uturn.backward"
                        text: "Restore"
                        enabled: !sheet.viewModel.isBusy
                        onClicked: {
                            sheet.viewModel.restoreFromHistoryAt(row.index)
                            sheet.dismissRequested()
                        }
                    }
                    AnnotatorButton {
                        objectName: "deleteButton"
                        symbol: "trash"
                        text: ""
                        implicitWidth: 34
                        onClicked: sheet.store.deleteEntryAt(row.index)
                    }
                }
            }

            Text {
                anchors.centerIn: parent
                visible: list.count === 0
                text: "No annotation runs yet. Each completed run is kept here."
                textFormat: Text.PlainText
                font: Theme.captionText
                color: Theme.secondaryText
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            AnnotatorButton {
                objectName: "clearAllButton"
                symbol: "trash"
                text: "Clear All…"
                enabled: sheet.store.count > 0
                onClicked: confirmClear.open()
            }
        }
    }

    Popup {
        id: confirmClear
        objectName: "confirmClear"
        anchors.centerIn: parent
        width: sheet.width - 48
        modal: true
        Overlay.modal: Backdrop {}
        padding: 16
        background: Rectangle {
            radius: 10
            color: Theme.cardBackground
            border.width: 1
            border.color: Theme.separatorLine
        }
        contentItem: ColumnLayout {
            spacing: 12
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: sheet.store.count === 1 ? "Delete the run from the history?"
                                              : "Delete all " + sheet.store.count + " runs from the history?"
                textFormat: Text.PlainText
                font: Theme.cardTitle
                color: Theme.primaryText
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "Their notes are removed from this computer. Your PDFs are not touched."
                textFormat: Text.PlainText
                font: Theme.captionText
                color: Theme.secondaryText
            }
            RowLayout {
                Item { Layout.fillWidth: true }
                AnnotatorButton { text: "Cancel"; onClicked: confirmClear.close() }
                AnnotatorButton {
                    objectName: "confirmClearButton"
                    text: "Delete All"
                    prominent: true
                    fill: Theme.systemRed
                    onClicked: {
                        sheet.store.clearAll()
                        confirmClear.close()
                    }
                }
            }
        }
    }
}
