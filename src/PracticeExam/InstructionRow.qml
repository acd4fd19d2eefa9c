// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui
import Vemparisto.PracticeExam

Row {
    id: root
    property string icon
    property string text
    spacing: 10
    SymbolIcon { width: 24; anchors.verticalCenter: parent.verticalCenter; name: root.icon; size: 16; color: Theme.accent }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.secondaryText
    }
}
