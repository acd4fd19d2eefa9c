// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Vemparisto.Ui
import Vemparisto.Calendar

// One assignment of a course's list: status dot, name with its pills, points and type (and the
// latest comment once submitted), the due date with a live relative line, the time estimate and
// one button that opens a study session. A click elsewhere on the row floats the preview card
// next to it. Done work recedes by its grey dot and name, never by fading its text: the grade
// stays as readable as every other text of the row.
Rectangle {
    id: row
    required property var controller
    // One row of the controller's detail list.
    required property var entry
    property color courseColor: Theme.accent
    readonly property bool isPastDue: entry.isPastDue
    readonly property bool isSubmitted: entry.isSubmitted
    readonly property bool hovered: hover.hovered

    objectName: "assignmentRow"
    implicitHeight: content.implicitHeight + 16
    radius: 10
    color: !hovered ? Qt.rgba(Theme.cardBackground.r, Theme.cardBackground.g, Theme.cardBackground.b, 0.5)
         : isPastDue ? Qt.rgba(Theme.systemRed.r, Theme.systemRed.g, Theme.systemRed.b, 0.02)
         : Qt.rgba(courseColor.r, courseColor.g, courseColor.b, 0.02)
    border.width: 1
    border.color: !hovered ? Qt.rgba(Theme.primaryText.r, Theme.primaryText.g, Theme.primaryText.b, 0.03)
                : isPastDue ? Qt.rgba(Theme.systemRed.r, Theme.systemRed.g, Theme.systemRed.b, 0.12)
                : Qt.rgba(courseColor.r, courseColor.g, courseColor.b, 0.1)

    HoverHandler { id: hover }
    TapHandler {
        // The row's frame in window coordinates at the moment of the click.
        onTapped: {
            const frame = row.mapToItem(null, 0, 0, row.width, row.height)
            row.controller.showPreview(row.entry.assignmentId, frame)
        }
    }

    Row {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 8

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 6; height: 6; radius: 3
            color: row.isSubmitted ? Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.3)
                 : row.isPastDue ? Qt.rgba(Theme.systemRed.r, Theme.systemRed.g, Theme.systemRed.b, 0.65)
                 : Qt.rgba(row.courseColor.r, row.courseColor.g, row.courseColor.b, 0.55)
        }

        Column {
            id: texts
            anchors.verticalCenter: parent.verticalCenter
            width: content.width - 6 - dueBlock.width - badgeSlot.width - actionSlot.width - 4 * content.spacing - 4
            spacing: 3
            Row {
                spacing: 6
                width: parent.width
                Text {
                    objectName: "rowName"
                    width: Math.min(implicitWidth, parent.width - pills.width - 6)
                    text: row.entry.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: row.isSubmitted ? Theme.secondaryText : Theme.primaryText
                }
                Row {
                    id: pills
                    spacing: 6
                    Pill { visible: row.isPastDue; text: "Overdue"; tint: Theme.dangerText; bold: true }
                    Pill { objectName: "scorePill"; visible: row.isSubmitted; text: row.entry.scoreText; tint: Theme.secondaryText }
                }
            }
            Text {
                objectName: "rowDetail"
                width: parent.width
                visible: text !== ""
                text: row.entry.detailText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 10
                color: Theme.secondaryText
            }
            Row {
                spacing: 4
                width: parent.width
                visible: row.isSubmitted && row.entry.comment !== ""
                SymbolIcon { name: "bubble.left"; size: 8; color: Theme.secondaryText; opacity: 0.35 }
                Text {
                    objectName: "rowComment"
                    width: parent.width - 12
                    text: row.entry.comment
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.pixelSize: 10
                    color: Theme.secondaryText
                }
            }
        }

        Column {
            id: dueBlock
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                anchors.right: parent.right
                visible: row.entry.hasDue
                text: row.entry.dueDate
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: Theme.primaryText
                opacity: 0.7
            }
            Text {
                anchors.right: parent.right
                visible: row.entry.hasDue
                text: row.entry.dueTime
                textFormat: Text.PlainText
                font.pixelSize: 9
                color: Theme.secondaryText
            }
            Text {
                objectName: "rowRelativeDue"
                anchors.right: parent.right
                visible: row.entry.hasDue && !row.isSubmitted
                text: RelativeDate.text(row.entry.dueAtMs, RelativeDate.now)
                textFormat: Text.PlainText
                font.pixelSize: 9
                color: row.isPastDue ? Theme.dangerText : Theme.secondaryText
            }
            Text {
                anchors.right: parent.right
                visible: !row.entry.hasDue && !row.isSubmitted
                text: qsTr("No date")
                font.pixelSize: 9
                color: Theme.secondaryText
            }
        }

        Item {
            id: badgeSlot
            anchors.verticalCenter: parent.verticalCenter
            width: badgeLoader.item ? badgeLoader.item.implicitWidth : 0
            height: badgeLoader.item ? badgeLoader.item.implicitHeight : 0
            Loader {
                id: badgeLoader
                active: !row.isSubmitted
                sourceComponent: TimeEstimateBadge { estimate: row.controller.estimateFor(row.entry.assignmentId) }
            }
        }

        Item {
            id: actionSlot
            anchors.verticalCenter: parent.verticalCenter
            width: row.entry.hasAction ? action.implicitWidth : 0
            height: action.implicitHeight
            AbstractButton {
                id: action
                objectName: "rowAction"
                visible: row.entry.hasAction
                implicitWidth: actionLabel.implicitWidth + 16
                implicitHeight: actionLabel.implicitHeight + 10
                onClicked: row.controller.openStudySession(row.entry.assignmentId)
                background: Rectangle {
                    radius: 6
                    color: row.hovered ? Qt.rgba(row.courseColor.r, row.courseColor.g, row.courseColor.b, 0.08)
                                       : Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.05)
                }
                contentItem: Item {
                    Row {
                        id: actionLabel
                        anchors.centerIn: parent
                        spacing: 3
                        readonly property color tint: row.hovered ? Theme.primaryText : Theme.secondaryText
                        SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: row.entry.actionSymbol; size: 8; color: actionLabel.tint }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.entry.actionText
                            font.pixelSize: 10
                            font.weight: Font.Medium
                            color: actionLabel.tint
                        }
                    }
                }
            }
        }
    }

    component Pill: Rectangle {
        property alias text: label.text
        property color tint
        property bool bold: false
        width: visible ? label.implicitWidth + 10 : 0
        height: label.implicitHeight + 4
        radius: 4
        color: Theme.pillFill(tint)
        Text {
            id: label
            anchors.centerIn: parent
            textFormat: Text.PlainText
            font.pixelSize: 9
            font.weight: parent.bold ? Font.DemiBold : Font.Medium
            color: parent.tint
        }
    }
}
