// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui

// A section's title in capitals with its count badge.
Item {
    id: header
    property string title
    property int count

    implicitHeight: row.implicitHeight + 12
    Row {
        id: row
        x: 6
        y: 8
        spacing: 6
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: header.title.toUpperCase()
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.DemiBold
            font.letterSpacing: 0.3
            color: Theme.secondaryText
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: badge.implicitWidth + 10
            height: badge.implicitHeight + 2
            radius: 4
            color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.06)
            Text {
                id: badge
                anchors.centerIn: parent
                text: header.count
                font.pixelSize: 9
                font.weight: Font.Medium
                color: Theme.secondaryText
            }
        }
    }
}
