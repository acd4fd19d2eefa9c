// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// One day of the fourteen-day overview: its name, date and item count, up to four rows and a
// line counting what does not fit.
LiquidSurface {
    id: card
    // See CalendarRows::dayCard.
    required property var day

    signal studyRequested(string assignmentId, string courseName)

    cornerRadius: 10
    isElevated: false
    showBorder: true
    implicitHeight: column.implicitHeight + 20

    ColumnLayout {
        id: column
        x: 10
        y: 10
        width: card.width - 20
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 1
                Text {
                    objectName: "dayLabel"
                    text: card.day.dayLabel
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.captionSize
                    font.weight: Font.DemiBold
                    color: card.day.isToday ? Theme.accentText : Theme.primaryText
                }
                Text {
                    text: card.day.dateText
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption2Size
                    color: Theme.secondaryText
                }
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                objectName: "countBadge"
                implicitWidth: 22
                implicitHeight: 22
                radius: 11
                // Deep enough for white text (4.5:1) in both appearances.
                color: card.day.isToday ? Qt.darker(Theme.systemRed, 1.35) : Theme.accent
                Text {
                    anchors.centerIn: parent
                    text: card.day.count
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.captionSize
                    font.bold: true
                    // On the saturated red or accent fill in both appearances.
                    color: "white"
                }
            }
        }

        Repeater {
            model: card.day.assignmentRows
            RowLayout {
                id: assignmentRow
                required property var modelData
                Layout.fillWidth: true
                spacing: 6
                Rectangle {
                    implicitWidth: 6
                    implicitHeight: 6
                    radius: 3
                    color: Theme.coursePalette[assignmentRow.modelData.paletteIndex]
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    Text {
                        objectName: "cardAssignmentName"
                        Layout.fillWidth: true
                        text: assignmentRow.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: Theme.caption2Size
                        color: Theme.primaryText
                    }
                    Text {
                        visible: text !== ""
                        text: assignmentRow.modelData.dueTime
                        textFormat: Text.PlainText
                        font.pixelSize: 9
                        color: Theme.secondaryText
                    }
                }
                AbstractButton {
                    id: startButton
                    objectName: "cardStudyButton"
                    visible: assignmentRow.modelData.studyButton !== ""
                    hoverEnabled: true
                    implicitWidth: startLabel.implicitWidth + 12
                    implicitHeight: startLabel.implicitHeight + 6
                    background: Rectangle {
                        radius: 4
                        color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b,
                                       startButton.hovered ? 0.18 : 0.1)
                    }
                    contentItem: Item {
                        Row {
                            id: startLabel
                            anchors.centerIn: parent
                            spacing: 2
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "arrow.up.right"
                                size: 8
                                color: Theme.primaryText
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: assignmentRow.modelData.studyButton
                                textFormat: Text.PlainText
                                font.pixelSize: 9
                                font.weight: Font.DemiBold
                                color: Theme.primaryText
                            }
                        }
                    }
                    onClicked: card.studyRequested(assignmentRow.modelData.id, assignmentRow.modelData.courseName)
                }
            }
        }

        Repeater {
            model: card.day.eventRows
            RowLayout {
                id: eventRow
                required property var modelData
                Layout.fillWidth: true
                spacing: 6
                Rectangle {
                    implicitWidth: 6
                    implicitHeight: 6
                    radius: 3
                    color: eventRow.modelData.color
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    Text {
                        objectName: "cardEventTitle"
                        Layout.fillWidth: true
                        text: eventRow.modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: Theme.caption2Size
                        color: Theme.primaryText
                    }
                    Text {
                        text: eventRow.modelData.timeText
                        textFormat: Text.PlainText
                        font.pixelSize: 9
                        color: Theme.secondaryText
                    }
                }
                SymbolIcon {
                    name: eventRow.modelData.sourceSymbol
                    size: 9
                    color: Theme.secondaryText
                }
            }
        }

        Text {
            objectName: "moreText"
            visible: text !== ""
            text: card.day.moreText
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption2Size
            color: Theme.secondaryText
        }
    }
}
