// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Vemparisto.Ui

// The app's own on/off switch: a rounded track in the accent colour when on, a faint one when
// off, with a white knob. The text (if any) stands to its left.
Switch {
    id: control

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    spacing: 10
    padding: 2

    indicator: Rectangle {
        implicitWidth: 38
        implicitHeight: 22
        x: control.text === "" ? control.leftPadding : control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Theme.accent : Qt.alpha(Theme.primaryText, 0.22)
        opacity: control.enabled ? 1 : 0.5

        Rectangle {
            width: parent.height - 4
            height: width
            radius: width / 2
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: "white"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.12)
            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
        }

        FocusRing {
            shown: control.visualFocus
            cornerRadius: parent.radius
        }
    }

    contentItem: Text {
        leftPadding: 0
        rightPadding: control.text === "" ? 0 : control.indicator.width + control.spacing
        text: control.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.primaryText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
