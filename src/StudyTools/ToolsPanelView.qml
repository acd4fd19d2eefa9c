// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Backend
import Vemparisto.Tutor.Render
import Vemparisto.Ui
import Vemparisto.StudyTools

// The right pane of the study tools: tool, options and familiarity, the generate button, then the
// progress of a running generation or its result.
Rectangle {
    id: panel
    objectName: "toolsPanel"
    property var hub
    readonly property var vm: hub ? hub.studyToolsVM : null
    // The card the student sets up; kept while the panel lives.
    property real cardWidth: 3.0
    property real cardHeight: 5.0
    property bool cardDoubleSided: false

    readonly property int selectedTool: vm ? vm.selectedTool : -1
    readonly property bool canGenerate: selectedTool >= 0 && vm && vm.selectedCount > 0
    readonly property var toolNames: ["Study Guide", "Practice Exam", "Index Card"]
    readonly property var toolSymbols: ["book.pages", "checkmark.square", "note.text"]

    function generate() {
        if (!vm || selectedTool < 0)
            return
        if (selectedTool === 1)
            hub.startPracticeExamFromStudyTools()
        else if (selectedTool === 2)
            vm.generate(2, cardDoubleSided, cardWidth, cardHeight)
        else
            vm.generate(0, false, 3.0, 5.0)
    }

    color: Theme.windowBackground

    // What the lower region needs at the least: room for a result's header and a good part of its
    // body, for the progress view, or for the empty state.
    readonly property real lowerMinimumHeight: {
        if (vm && vm.isGenerating)
            return 260
        if (vm && vm.generatedContent.length > 0)
            return 340
        return emptyState.implicitHeight + 32
    }

    // Scrolls when the controls and the lower region's least height do not fit (a small window
    // with the card-size picker open): every control and the whole result stay reachable.
    Flickable {
        id: panelScroll
        objectName: "panelScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: panelColumn.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        interactive: contentHeight > height
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        // A new result or a generation starting is scrolled into view.
        function showLowerRegion() {
            contentY = Math.max(0, contentHeight - height)
        }

        ColumnLayout {
            id: panelColumn
            width: panelScroll.width
            height: Math.max(panelScroll.height, controlsSection.implicitHeight + 32 + 1 + panel.lowerMinimumHeight)
            spacing: 0

            ColumnLayout {
                id: controlsSection
                Layout.fillWidth: true
                Layout.margins: 16
                spacing: 12

                Text { text: qsTr("Generate"); font.pixelSize: 14; font.weight: Font.DemiBold; color: Theme.primaryText }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: 3
                        AbstractButton {
                            id: toolButton
                            required property int index
                            readonly property bool isSelected: panel.selectedTool === index
                            readonly property bool isRunning: panel.vm && panel.vm.isGenerating && panel.vm.activeTool === index
                            objectName: "tool" + index
                            Layout.fillWidth: true
                            Layout.preferredWidth: 10
                            hoverEnabled: true
                            enabled: !isRunning
                            topPadding: 12
                            bottomPadding: 12
                            onClicked: panel.vm.selectedTool = index
                            background: Rectangle {
                                radius: 8
                                color: toolButton.isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
                                     : toolButton.hovered ? Theme.subtleFill : Theme.subtleFill
                                border.width: toolButton.isSelected ? 1.5 : 0
                                border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
                            }
                            contentItem: ColumnLayout {
                                spacing: 6
                                BusyIndicator {
                                    Layout.alignment: Qt.AlignHCenter
                                    visible: toolButton.isRunning
                                    running: visible
                                    implicitWidth: 20; implicitHeight: 20
                                }
                                SymbolIcon {
                                    Layout.alignment: Qt.AlignHCenter
                                    visible: !toolButton.isRunning
                                    name: panel.toolSymbols[toolButton.index]
                                    size: 15
                                    color: toolButton.isSelected ? Theme.accent : Theme.secondaryText
                                }
                                Text {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignHCenter
                                    text: panel.toolNames[toolButton.index]
                                    font.pixelSize: 12; font.weight: Font.Medium
                                    fontSizeMode: Text.HorizontalFit; minimumPixelSize: 8
                                    color: toolButton.isSelected ? Theme.accentText : Theme.primaryText
                                }
                            }
                        }
                    }
                }

                IndexCardDimensionPicker {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    visible: panel.selectedTool === 2
                    widthInches: panel.cardWidth
                    heightInches: panel.cardHeight
                    doubleSided: panel.cardDoubleSided
                    onWidthCommitted: (value) => panel.cardWidth = value
                    onHeightCommitted: (value) => panel.cardHeight = value
                    onDoubleSidedToggled: (value) => panel.cardDoubleSided = value
                }

                StudyGuideModePickerView {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    visible: panel.selectedTool === 0 && panel.vm && panel.vm.selectedCount >= 2
                    mode: panel.vm ? panel.vm.studyGuideMode : 0
                    fileCount: panel.vm ? panel.vm.selectedCount : 0
                    totalChars: panel.vm ? panel.vm.selectedTotalChars : 0
                    onModeChosen: (value) => panel.vm.studyGuideMode = value
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    spacing: 6
                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            Layout.fillWidth: true
                            text: qsTr("How familiar are you with these topics?")
                            font.pixelSize: 12; color: Theme.secondaryText
                            elide: Text.ElideRight; maximumLineCount: 1
                        }
                        Text {
                            objectName: "familiarityLabel"
                            text: panel.vm ? panel.vm.familiarityLabel : ""
                            font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.accentText
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Text { text: qsTr("New to me"); font.pixelSize: 10; color: Theme.secondaryText }
                        Slider {
                            objectName: "familiaritySlider"
                            Layout.fillWidth: true
                            from: 0; to: 1; stepSize: 0.01
                            value: panel.vm ? panel.vm.familiarity : 0.3
                            onMoved: panel.vm.familiarity = value
                        }
                        Text { text: qsTr("Expert"); font.pixelSize: 10; color: Theme.secondaryText }
                    }
                }

                QuotaBadgeView {
                    visible: QuotaService.isLoaded
                }

                AbstractButton {
                    id: generateButton
                    objectName: "generateButton"
                    Layout.fillWidth: true
                    enabled: panel.canGenerate && !(panel.vm && panel.vm.isGenerating)
                    topPadding: 10
                    bottomPadding: 10
                    onClicked: panel.generate()
                    background: Rectangle { radius: 8; color: panel.canGenerate ? Theme.accent : Theme.subtleFill }
                    contentItem: RowLayout {
                        spacing: 8
                        Item { Layout.fillWidth: true }
                        BusyIndicator {
                            visible: panel.vm ? panel.vm.isGenerating : false
                            running: visible
                            implicitWidth: 16; implicitHeight: 16
                        }
                        SymbolIcon {
                            objectName: "generateSymbol"
                            visible: !(panel.vm && panel.vm.isGenerating)
                            name: "sparkles"; size: 13
                            color: panel.canGenerate ? "white" : Theme.secondaryText
                        }
                        Text {
                            objectName: "generateTitle"
                            text: ToolsPanelText.generateTitle(panel.selectedTool, panel.vm ? panel.vm.isGenerating : false)
                            font.pixelSize: 13; font.weight: Font.DemiBold
                            color: panel.canGenerate ? "white" : Theme.secondaryText
                        }
                        Item { Layout.fillWidth: true }
                    }
                }
            }

            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separatorLine }

            // Lower region: progress, result or the empty state.
            Item {
                id: lowerRegion
                objectName: "lowerRegion"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: panel.lowerMinimumHeight

                GenerationLoadingView {
                    anchors.fill: parent
                    visible: panel.vm ? panel.vm.isGenerating : false
                    running: visible
                    toolName: panel.vm && panel.vm.activeTool >= 0 ? panel.toolNames[panel.vm.activeTool].toLowerCase() : "content"
                    fileCount: panel.vm ? panel.vm.generationFileCount : 0
                    totalChars: panel.vm ? panel.vm.generationTotalChars : 0
                    startTime: panel.vm ? panel.vm.generationStartTime : new Date()
                }

                ColumnLayout {
                    objectName: "result"
                    anchors.fill: parent
                    visible: panel.vm ? (!panel.vm.isGenerating && panel.vm.generatedContent.length > 0) : false
                    spacing: 0

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        Layout.topMargin: 8
                        Layout.bottomMargin: 4
                        spacing: 8
                        // A fixed width: the row keeps the width an icon had when the result was
                        // hidden (none before the first result) and would lay it over the title.
                        SymbolIcon {
                            objectName: "resultSymbol"
                            Layout.preferredWidth: size
                            name: panel.vm && panel.vm.lastGeneratedTool >= 0 ? panel.toolSymbols[panel.vm.lastGeneratedTool] : ""
                            color: Theme.accent
                        }
                        Text {
                            Layout.fillWidth: true
                            objectName: "resultTitle"
                            text: panel.vm && panel.vm.lastGeneratedTool >= 0 ? panel.toolNames[panel.vm.lastGeneratedTool] : ""
                            font.pixelSize: Theme.calloutSize; font.weight: Font.Medium; color: Theme.primaryText
                            elide: Text.ElideRight
                        }
                        AppButton {
                            objectName: "copyResult"
                            symbol: "doc.on.doc"; text: qsTr("Copy"); fontSize: 11
                            onClicked: panel.vm.copyResult()
                        }
                        AppButton {
                            objectName: "closeResult"
                            symbol: "xmark"; text: ""; fontSize: 11
                            Accessible.name: qsTr("Close")
                            onClicked: panel.vm.dismissResult()
                        }
                    }
                    // A row of its own: with "Saved", Show in Files and Open beside it, the export
                    // controls are wider than the panel's narrowest width.
                    PdfExportControls {
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        Layout.bottomMargin: 8
                        isExporting: panel.vm ? panel.vm.isExporting : false
                        saved: panel.vm ? panel.vm.savedPDFURL.toString().length > 0 : false
                        errorText: panel.vm ? panel.vm.pdfExportError : ""
                        problem: panel.vm ? panel.vm.openProblem : null
                        onExportClicked: panel.vm.exportPDF()
                        onRevealClicked: panel.vm.revealSavedPDF()
                        onOpenClicked: panel.vm.openSavedPDF()
                    }
                    RowLayout {
                        objectName: "historySaveError"
                        visible: (panel.vm ? panel.vm.historySaveError : "").length > 0
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        Layout.bottomMargin: 6
                        spacing: 4
                        SymbolIcon { name: "exclamationmark.triangle.fill"; size: 12; color: Theme.systemOrange }
                        Text {
                            Layout.fillWidth: true
                            text: panel.vm ? panel.vm.historySaveError : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.captionSize; color: Theme.secondaryText
                        }
                    }
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separatorLine }

                    Loader {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        readonly property int tool: panel.vm ? panel.vm.lastGeneratedTool : -1
                        readonly property bool failed: panel.vm ? panel.vm.generationFailed : false
                        // No result, no page: a hidden web view would still load.
                        active: parent.visible
                        sourceComponent: failed ? plainResult : tool === 0 ? guideResult : tool === 2 ? cardResult : richResult
                    }
                }

                ColumnLayout {
                    id: emptyState
                    objectName: "emptyState"
                    anchors.centerIn: parent
                    visible: panel.vm ? (!panel.vm.isGenerating && panel.vm.generatedContent.length === 0) : true
                    spacing: 12
                    SymbolIcon { Layout.alignment: Qt.AlignHCenter; name: "sparkles"; size: 32; color: Theme.secondaryText }
                    Text {
                        objectName: "emptyStateTitle"
                        Layout.alignment: Qt.AlignHCenter
                        text: ToolsPanelText.emptyStateTitle(panel.selectedTool, panel.vm ? panel.vm.selectedCount : 0)
                        font.pixelSize: Theme.calloutSize; color: Theme.secondaryText
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("AI will analyze your selected course content\nand generate study materials.")
                        font.pixelSize: Theme.captionSize; color: Theme.secondaryText
                    }
                }
            }
        }
    }

    Connections {
        target: panel.vm
        function onPdfReadyToSave(suggestedName) { pdfDialog.ask(suggestedName) }
        function onIsGeneratingChanged() { Qt.callLater(panelScroll.showLowerRegion) }
        function onGeneratedContentChanged() { Qt.callLater(panelScroll.showLowerRegion) }
    }
    PdfSaveDialog {
        id: pdfDialog
        onChosen: (file) => panel.vm.savePDF(file)
        onRejected: panel.vm.discardPDF()
    }

    Component {
        id: guideResult
        StudyGuideView { markdown: panel.vm ? panel.vm.generatedContent : "" }
    }
    Component {
        id: cardResult
        ScrollView {
            contentWidth: availableWidth
            IndexCardOutputFrame {
                width: parent.width
                // As generated: changing the panel's settings afterwards does not re-cut this card.
                content: panel.vm ? panel.vm.generatedContent : ""
                widthInches: panel.vm ? panel.vm.resultCardWidth : 3
                heightInches: panel.vm ? panel.vm.resultCardHeight : 5
                doubleSided: panel.vm ? panel.vm.resultCardDoubleSided : false
            }
        }
    }
    Component {
        id: richResult
        ScrollView {
            id: richScroll
            contentWidth: availableWidth
            contentHeight: richMessage.implicitHeight + 24
            SizedRichMessage {
                id: richMessage
                x: 12
                y: 12
                width: richScroll.availableWidth - 24
                content: panel.vm ? panel.vm.generatedContent : ""
            }
        }
    }
    Component {
        id: plainResult
        ScrollView {
            contentWidth: availableWidth
            Text {
                width: parent.width
                padding: 12
                text: panel.vm ? panel.vm.generatedContent : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.primaryText
                font.pixelSize: Theme.bodySize
            }
        }
    }
}
