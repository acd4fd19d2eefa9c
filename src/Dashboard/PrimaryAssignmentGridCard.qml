// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// The next assignment: its course, name, due time and points, and "Start" for a study session.
Rectangle {
    id: card
    objectName: "primaryAssignmentCard"
    // The controller's primaryAssignment.
    required property var assignment
    signal start()
    readonly property bool hovered: hover.hovered

    implicitHeight: layout.implicitHeight + 32
    radius: 12
    color: Theme.cardBackground
    border.width: 1
    border.color: assignment.isOverdue ? Qt.rgba(Theme.systemRed.r, Theme.systemRed.g, Theme.systemRed.b, 0.25)
                                       : Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18)
    scale: hovered ? 1.002 : 1
    Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
    HoverHandler { id: hover }

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                Layout.fillWidth: true
                text: card.assignment.courseName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Theme.secondaryText
            }
            Text {
                objectName: "primaryName"
                Layout.fillWidth: true
                text: card.assignment.name
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
            Row {
                spacing: 6
                Row {
                    visible: card.assignment.hasDue
                    Text {
                        textFormat: Text.PlainText
                        text: qsTr("Due ")
                        font.pixelSize: 12
                        color: Theme.secondaryText
                    }
                    Text {
                        objectName: "primaryDue"
                        textFormat: Text.PlainText
                        text: RelativeDate.text(card.assignment.dueAtMs, RelativeDate.now)
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: card.assignment.urgency === "urgent" ? Theme.dangerText
                             : card.assignment.urgency === "soon" ? Theme.warningText : Theme.secondaryText
                    }
                }
                Text {
                    // Only between the two: no separator beside a missing part.
                    visible: card.assignment.hasDue && card.assignment.pointsText !== ""
                    text: "\u00B7"
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
                Text {
                    visible: card.assignment.pointsText !== ""
                    text: card.assignment.pointsText
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
            }
        }
        Item { Layout.minimumWidth: 12; Layout.fillWidth: false }
        AbstractButton {
            objectName: "primaryStart"
            visible: card.assignment.hasStart
            // The label sits inside the button's own surface, padded.
            leftPadding: 24
            rightPadding: 24
            topPadding: 10
            bottomPadding: 10
            onClicked: card.start()
            background: Rectangle { radius: 6; color: card.assignment.isOverdue ? Qt.darker(Theme.systemRed, 1.35) : Theme.accent }
            contentItem: Text {
                id: startText
                text: qsTr("Start")
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: "white"
            }
        }
    }
}
