// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Backend
import QtQuick.Controls
import Vemparisto.Ui

// "Sign In" | "Create Account": two equal segments, the selected one on a light pill.
Rectangle {
    id: control

    property bool registering: false

    signal selected(bool registering)

    implicitHeight: 34 + 6
    radius: 10
    color: Qt.alpha(Theme.secondaryText, 0.08)

    readonly property real segmentWidth: (width - 6 - 2) / 2

    Rectangle {
        x: 3 + (control.registering ? control.segmentWidth + 2 : 0)
        y: 3
        width: control.segmentWidth
        height: 34
        radius: 8
        color: Theme.windowBackground
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.06)
        Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    }

    Row {
        x: 3
        y: 3
        spacing: 2
        Repeater {
            model: [ { label: "Sign In", registering: false }, { label: "Create Account", registering: true } ]
            delegate: AbstractButton {
                required property var modelData
                objectName: modelData.registering ? "createAccountSegment" : "signInSegment"
                width: control.segmentWidth
                height: 34
                readonly property bool isSelected: control.registering === modelData.registering
                contentItem: Text {
                    text: modelData.label
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 13
                    font.weight: parent.isSelected ? Font.DemiBold : Font.Normal
                    color: parent.isSelected ? Theme.primaryText : Theme.secondaryText
                }
                onClicked: control.selected(modelData.registering)
            }
        }
    }
}
