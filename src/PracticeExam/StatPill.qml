// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui
import Vemparisto.PracticeExam

// A small figure of the ready summary; wider when its value needs it (the difficulty mix in words).
Rectangle {
    id: root
    property string icon
    property string label
    property string subtitle

    implicitWidth: Math.max(90, column.implicitWidth + 24)
    implicitHeight: column.implicitHeight + 20
    radius: 10
    color: Qt.alpha(Theme.primaryText, 0.03)
    border.width: 1
    border.color: Theme.separatorLine
    Column {
        id: column
        anchors.centerIn: parent
        spacing: 4
        SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; name: root.icon; size: 12; color: Theme.accent }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.label
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: Theme.primaryText
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.subtitle
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: Theme.secondaryText
        }
    }
}
