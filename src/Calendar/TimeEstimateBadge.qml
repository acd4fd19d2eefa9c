// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Vemparisto.Ui

// The compact tag with a clock and an assignment's estimated time; a click opens the detail
// above it.
AbstractButton {
    id: badge
    // An AssignmentTimeEstimate.
    required property var estimate
    property alias showPopover: popover.visible
    readonly property string helpText: qsTr("Estimated time: ") + estimate.formattedTime

    objectName: "timeEstimateBadge"
    hoverEnabled: true
    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 6

    ToolTip.visible: hovered && !popover.visible
    ToolTip.delay: 600
    ToolTip.text: helpText

    background: Rectangle {
        radius: 6
        color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b,
                       badge.hovered ? 0.16 : 0.1)
    }

    contentItem: Item {
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 3
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "clock"
                size: Theme.caption2Size + 1
                color: Theme.secondaryText
            }
            Text {
                objectName: "badgeText"
                anchors.verticalCenter: parent.verticalCenter
                text: badge.estimate.formattedTime
                textFormat: Text.PlainText
                font.pixelSize: Theme.captionSize
                color: Theme.secondaryText
            }
        }
    }

    onClicked: popover.visible ? popover.close() : popover.open()

    Popup {
        id: popover
        objectName: "estimatePopover"
        // Above the badge, like a popover whose arrow is on its bottom edge.
        x: Math.round((badge.width - width) / 2)
        y: -height - 6
        padding: 16
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        background: Rectangle {
            radius: 10
            color: Theme.cardBackground
            border.width: 1
            border.color: Theme.separatorLine
        }
        contentItem: TimeEstimateDetailPopover {
            estimate: badge.estimate
        }
    }
}
