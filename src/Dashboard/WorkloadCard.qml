// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui

// A count of upcoming work with its caption.
Column {
    id: card
    property string label
    property int count: 0
    property color color: Theme.primaryText

    objectName: "workload_" + label
    spacing: 6
    Text {
        objectName: "workloadCount"
        anchors.horizontalCenter: parent.horizontalCenter
        text: card.count
        font.pixelSize: Theme.title2Size + 6
        font.bold: true
        color: card.count > 0 ? card.color : Theme.secondaryText
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: card.label
        textFormat: Text.PlainText
        font.pixelSize: Theme.captionSize
        color: Theme.secondaryText
    }
}
