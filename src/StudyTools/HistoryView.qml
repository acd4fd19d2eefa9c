// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.Tutor.Render
import Vemparisto.StudyTools

// The History tab: saved study guides and index cards grouped by course on the left, the chosen
// one in full on the right; copy, delete and clear.
Item {
    id: root
    objectName: "historyView"
    // The dashboard hub; the history itself is the shared store.
    property var hub
    readonly property var toolNames: ["Study Guide", "Practice Exam", "Index Card"]

    HistoryController { id: history }

    Component.onCompleted: history.selectFirstEntryIfNeeded()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            Text { text: qsTr("History"); font: Theme.pageTitle; color: Theme.primaryText }
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "clearAll"
                visible: history.entryCount > 0
                kind: "destructive"
                symbol: "trash"
                text: qsTr("Clear All")
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Delete all history entries")
                onClicked: clearDialog.open()
            }
        }

        RowLayout {
            objectName: "historySaveError"
            visible: history.saveError.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 6
            spacing: 4
            SymbolIcon { name: "exclamationmark.triangle.fill"; size: 12; color: Theme.systemOrange }
            Text {
                Layout.fillWidth: true
                text: history.saveError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.captionSize; color: Theme.secondaryText
            }
        }

        SplitView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            orientation: Qt.Horizontal
            handle: Rectangle { implicitWidth: 1; color: Theme.separatorLine }

            Item {
                SplitView.minimumWidth: 220
                SplitView.preferredWidth: 300
                SplitView.maximumWidth: 360

                ColumnLayout {
                    objectName: "historyEmpty"
                    anchors.centerIn: parent
                    visible: history.entryCount === 0
                    spacing: 12
                    SymbolIcon { Layout.alignment: Qt.AlignHCenter; name: "clock.arrow.circlepath"; size: 36; color: Theme.secondaryText }
                    Text { Layout.alignment: Qt.AlignHCenter; text: qsTr("No history yet"); font.pixelSize: 13; font.weight: Font.Medium; color: Theme.secondaryText }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("Generated study guides and index cards\nwill appear here.")
                        font.pixelSize: Theme.captionSize; color: Theme.secondaryText
                    }
                }

                ListView {
                    id: list
                    objectName: "historyList"
                    anchors.fill: parent
                    visible: history.entryCount > 0
                    clip: true
                    model: history
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                    delegate: Item {
                        id: row
                        required property bool isHeader
                        required property string entryId
                        required property string courseName
                        required property string tool
                        required property string symbol
                        required property string detailLine
                        required property var timestamp
                        required property bool isSelected
                        width: list.width
                        implicitHeight: isHeader ? headerText.implicitHeight + 16 : rowButton.implicitHeight + 4

                        Text {
                            id: headerText
                            visible: row.isHeader
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            anchors.leftMargin: 12
                            anchors.bottomMargin: 4
                            text: row.courseName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.captionSize; font.weight: Font.DemiBold; color: Theme.secondaryText
                        }

                        AbstractButton {
                            id: rowButton
                            visible: !row.isHeader
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.leftMargin: 6
                            anchors.rightMargin: 6
                            anchors.verticalCenter: parent.verticalCenter
                            padding: 6
                            onClicked: history.selectedEntryId = row.entryId
                            background: Rectangle { radius: 6; color: row.isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12) : "transparent" }
                            contentItem: ColumnLayout {
                                spacing: 4
                                RowLayout {
                                    spacing: 6
                                    SymbolIcon { name: row.symbol; size: 11; color: Theme.accent }
                                    Text { text: row.tool; font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.primaryText }
                                    Item { Layout.fillWidth: true }
                                    Text {
                                        text: row.timestamp ? RelativeDate.text(row.timestamp.getTime(), RelativeDate.now) : ""
                                        font.pixelSize: 10; color: Theme.secondaryText
                                    }
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: row.detailLine
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11; color: Theme.secondaryText
                                    elide: Text.ElideRight; maximumLineCount: 1
                                }
                                Text {
                                    text: row.timestamp ? RelativeDate.dateAndTime(row.timestamp.getTime()) : ""
                                    font.pixelSize: 10; color: Theme.secondaryText
                                }
                            }
                            TapHandler {
                                acceptedButtons: Qt.RightButton
                                onTapped: rowMenu.popup()
                            }
                            Menu {
                                id: rowMenu
                                MenuItem { text: qsTr("Delete"); onTriggered: history.deleteEntry(row.entryId) }
                            }
                        }
                    }
                }
            }

            Item {
                SplitView.minimumWidth: 300
                SplitView.fillWidth: true

                ColumnLayout {
                    objectName: "detailPlaceholder"
                    anchors.centerIn: parent
                    visible: !history.hasSelection
                    spacing: 12
                    SymbolIcon { Layout.alignment: Qt.AlignHCenter; name: "doc.text.magnifyingglass"; size: 32; color: Theme.secondaryText }
                    Text { Layout.alignment: Qt.AlignHCenter; text: qsTr("Select an entry to view"); font.pixelSize: 13; color: Theme.secondaryText }
                }

                ColumnLayout {
                    objectName: "detail"
                    anchors.fill: parent
                    visible: history.hasSelection
                    spacing: 0

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        Layout.topMargin: 10
                        Layout.bottomMargin: 6
                        spacing: 10
                        // A fixed width: the symbol may change while the detail is hidden.
                        SymbolIcon { objectName: "detailSymbol"; Layout.preferredWidth: size; name: history.selectedSymbol; size: 14; color: Theme.accent }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text { objectName: "detailTool"; text: history.selectedTool; font.pixelSize: 14; font.weight: Font.DemiBold; color: Theme.primaryText }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 4
                                Text {
                                    id: detailCourse
                                    Layout.maximumWidth: Math.max(40, parent.width - detailDate.implicitWidth - 20)
                                    text: history.selectedCourseName
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight; maximumLineCount: 1
                                    font.pixelSize: Theme.captionSize; color: Theme.secondaryText
                                }
                                Text { text: "·"; font.pixelSize: Theme.captionSize; color: Theme.secondaryText }
                                Text {
                                    id: detailDate
                                    objectName: "detailDate"
                                    text: history.hasSelection ? RelativeDate.dateAndTime(history.selectedTimestamp.getTime()) : ""
                                    font.pixelSize: Theme.captionSize; color: Theme.secondaryText
                                }
                                Item { Layout.fillWidth: true }
                            }
                        }
                        AppButton {
                            objectName: "copyEntry"
                            Layout.alignment: Qt.AlignTop
                            symbol: "doc.on.doc"; text: qsTr("Copy"); fontSize: 11
                            onClicked: history.copyContent(history.selectedEntryId)
                        }
                    }

                    // The export under the title, its outcome wrapping rather than running off a
                    // narrow pane.
                    DetailExportButton {
                        Layout.fillWidth: true
                        Layout.leftMargin: 40
                        Layout.rightMargin: 16
                        Layout.bottomMargin: 10
                        content: history.selectedContent
                        tool: history.selectedTool
                        courseName: history.selectedCourseName
                        timestamp: history.selectedTimestamp
                    }

                    Flickable {
                        visible: history.selectedMaterialTitles.length > 0
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        Layout.bottomMargin: 8
                        implicitHeight: chips.implicitHeight
                        contentWidth: chips.implicitWidth
                        clip: true
                        Row {
                            id: chips
                            spacing: 5
                            Repeater {
                                model: history.selectedMaterialTitles
                                Rectangle {
                                    required property string modelData
                                    implicitWidth: chipText.implicitWidth + 14
                                    implicitHeight: chipText.implicitHeight + 6
                                    radius: height / 2
                                    color: Theme.subtleFill
                                    Text { id: chipText; anchors.centerIn: parent; text: parent.modelData; textFormat: Text.PlainText; font.pixelSize: 10; color: Theme.secondaryText }
                                }
                            }
                        }
                    }

                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separatorLine }

                    Loader {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        active: history.hasSelection
                        sourceComponent: history.selectedTool === "Study Guide" ? guideDetail
                                       : history.selectedTool === "Index Card" ? cardDetail : plainDetail
                    }
                }
            }
        }
    }

    Component {
        id: guideDetail
        StudyGuideView { markdown: history.selectedContent }
    }
    Component {
        id: cardDetail
        ScrollView {
            contentWidth: availableWidth
            IndexCardOutputFrame {
                width: parent.width
                content: history.selectedContent
                widthInches: history.selectedCardWidth
                heightInches: history.selectedCardHeight
                doubleSided: history.selectedDoubleSided
            }
        }
    }
    Component {
        id: plainDetail
        ScrollView {
            id: richScroll
            contentWidth: availableWidth
            contentHeight: richMessage.implicitHeight + 24
            SizedRichMessage {
                id: richMessage
                x: 12
                y: 12
                width: richScroll.availableWidth - 24
                content: history.selectedContent
            }
        }
    }

    Dialog {
        id: clearDialog
        objectName: "clearDialog"
        anchors.centerIn: parent
        modal: true
        Overlay.modal: Backdrop {}
        width: Math.min(380, root.width - 40)
        title: qsTr("Clear all history?")
        contentItem: Text {
            text: clearDialog.visible ? history.clearMessage() : ""
            wrapMode: Text.Wrap
            color: Theme.primaryText
        }
        footer: DialogButtonBox {
            Button { text: qsTr("Cancel"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { objectName: "confirmClear"; text: qsTr("Clear All"); DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole; onClicked: { history.clearAll(); clearDialog.close() } }
        }
    }
}
