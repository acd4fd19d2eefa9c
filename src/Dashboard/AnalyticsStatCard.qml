// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui

// A figure with its symbol and caption, on a card (a plain rounded surface: the layered card
// surface does not draw its content under the software renderer).
Rectangle {
    id: card
    property string title
    property string value
    property string icon
    property color tint: Theme.secondaryText

    objectName: "statCard_" + title
    radius: 10
    color: Theme.cardBackground
    border.width: 1
    border.color: Theme.separatorLine
    implicitHeight: column.implicitHeight + 24

    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width - 24
        spacing: 6
        SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; name: card.icon; size: 20; color: card.tint }
        Text {
            objectName: "statValue"
            anchors.horizontalCenter: parent.horizontalCenter
            text: card.value
            textFormat: Text.PlainText
            font.pixelSize: Theme.title2Size
            font.bold: true
            color: Theme.primaryText
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: card.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.captionSize
            color: Theme.secondaryText
        }
    }
}
