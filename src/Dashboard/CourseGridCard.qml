// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// One course's tile: code and name, first teacher with "Email", count pills, the next
// assignment due and the ring of submitted work. A click elsewhere on it opens the course.
AbstractButton {
    id: card
    objectName: "courseGridCard"
    // One row of the controller's course tiles.
    required property var tile
    property color courseColor: Theme.colorForCourse(tile.courseId)
    signal emailProfessor()

    hoverEnabled: true
    implicitHeight: body.implicitHeight + 24
    scale: hovered ? 1.01 : 1
    Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }

    background: Rectangle {
        radius: 10
        color: Theme.cardBackground
        border.width: 1
        border.color: card.hovered ? Qt.rgba(card.courseColor.r, card.courseColor.g, card.courseColor.b, 0.2)
                                   : Qt.rgba(Theme.primaryText.r, Theme.primaryText.g, Theme.primaryText.b, 0.06)
        Rectangle {
            width: 4
            radius: 2
            height: parent.height
            color: card.courseColor
        }
    }

    contentItem: Item {
        ColumnLayout {
            id: body
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 12
            anchors.topMargin: 12
            anchors.bottomMargin: 12
            spacing: 8

            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Text {
                    objectName: "tileTitle"
                    Layout.fillWidth: true
                    text: card.tile.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                }
                Text {
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: card.tile.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: Theme.secondaryText
                }
                RowLayout {
                    visible: card.tile.teacherName !== ""
                    spacing: 6
                    Text {
                        text: card.tile.teacherName
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: Theme.secondaryText
                    }
                    AbstractButton {
                        objectName: "tileEmail"
                        implicitWidth: emailRow.implicitWidth
                        implicitHeight: emailRow.implicitHeight
                        onClicked: card.emailProfessor()
                        contentItem: Row {
                            id: emailRow
                            spacing: 2
                            SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "envelope"; size: 8; color: Theme.secondaryText }
                            Text { anchors.verticalCenter: parent.verticalCenter; text: qsTr("Email"); font.pixelSize: 9; font.weight: Font.Medium; color: Theme.secondaryText }
                        }
                    }
                }
            }

            Row {
                spacing: 8
                CountPill { visible: card.tile.overdueCount > 0; symbol: "exclamationmark.circle"; text: card.tile.overdueCount + " overdue"; tint: Theme.dangerText }
                CountPill { visible: card.tile.upcomingCount > 0; symbol: "clock"; text: card.tile.upcomingCount + " upcoming"; tint: Theme.secondaryText }
                CountPill { visible: card.tile.laterCount > 0; symbol: "calendar"; text: card.tile.laterCount + " later"; tint: Theme.secondaryText }
                CountPill { visible: card.tile.doneCount > 0; symbol: "checkmark.circle"; text: card.tile.doneCount + " done"; tint: Theme.secondaryText }
                CountPill { visible: card.tile.showTotal; symbol: "tray"; text: "0 total"; tint: Theme.secondaryText }
            }

            Rectangle {
                Layout.fillWidth: true
                visible: card.tile.hasNextDue
                implicitHeight: nextColumn.implicitHeight + 16
                radius: 6
                color: Qt.rgba(Theme.primaryText.r, Theme.primaryText.g, Theme.primaryText.b, 0.02)
                border.width: 1
                border.color: Qt.rgba(Theme.primaryText.r, Theme.primaryText.g, Theme.primaryText.b, 0.04)
                ColumnLayout {
                    id: nextColumn
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 3
                    Text {
                        objectName: "nextDueLabel"
                        // Work already missed is never called "next due".
                        text: (card.tile.nextDueIsPastDue ? qsTr("Past Due") : qsTr("Next Due")).toUpperCase()
                        font.pixelSize: 9
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.3
                        color: card.tile.nextDueIsPastDue ? Theme.dangerText : Theme.secondaryText
                    }
                    RowLayout {
                        spacing: 6
                        Text {
                            Layout.fillWidth: true
                            text: card.tile.nextDueName || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            font.weight: Font.Medium
                            color: Theme.primaryText
                        }
                        Text {
                            visible: text !== ""
                            text: card.tile.nextDueDate || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            color: Theme.secondaryText
                        }
                        Text {
                            visible: text !== ""
                            text: card.tile.nextDuePoints || ""
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            color: Theme.secondaryText
                        }
                    }
                }
            }

            // The parts stay at the top and the ring at the bottom, with or without a Next Due box.
            Item { Layout.fillHeight: true }

            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                CourseProgressArc {
                    submitted: card.tile.ringSubmitted
                    total: card.tile.ringTotal
                    color: card.tile.ringAlert ? Theme.systemRed : card.courseColor
                    size: 28
                }
            }
        }
    }

    component CountPill: Row {
        property string symbol
        property alias text: pillText.text
        property color tint
        spacing: 3
        SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: parent.symbol; size: 9; color: parent.tint }
        Text { id: pillText; anchors.verticalCenter: parent.verticalCenter; textFormat: Text.PlainText; font.pixelSize: 10; font.weight: Font.Medium; color: parent.tint }
    }
}
