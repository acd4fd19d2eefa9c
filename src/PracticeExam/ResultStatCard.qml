// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui
import Vemparisto.PracticeExam

// One figure of the results: symbol, value and caption on a tinted card.
Rectangle {
    id: root
    property string icon
    property string value
    property string label
    property color tint

    implicitHeight: column.implicitHeight + 24
    radius: 10
    color: Qt.alpha(tint, 0.04)
    border.width: 1
    border.color: Qt.alpha(tint, 0.1)
    Column {
        id: column
        anchors.centerIn: parent
        spacing: 6
        SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; name: root.icon; size: 16; color: root.tint }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.value
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.Bold
            color: Theme.primaryText
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.label
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: Theme.secondaryText
        }
    }
}
