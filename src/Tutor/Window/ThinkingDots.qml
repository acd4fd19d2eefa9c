// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui

// Three dots, one lit at a time; the light moves one dot right every 0.4 s while shown.
Row {
    id: dots

    property int phase: 0

    spacing: 4
    Accessible.name: qsTr("Thinking")

    Repeater {
        model: 3
        Rectangle {
            required property int index
            width: 6
            height: 6
            radius: 3
            color: Theme.accent
            opacity: index === dots.phase ? 1.0 : 0.3
            Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        }
    }

    Timer {
        interval: 400
        repeat: true
        running: dots.visible
        onTriggered: dots.phase = (dots.phase + 1) % 3
    }
}
