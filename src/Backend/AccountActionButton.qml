// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Backend
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// The accent-filled action button: faded while its input is not acceptable, a small spinner
// beside the label while a request runs.
AbstractButton {
    id: button

    property bool acceptable: true
    property bool busy: false
    property int labelSize: 14

    implicitWidth: 220
    implicitHeight: 44
    hoverEnabled: true

    background: Rectangle {
        radius: 10
        color: button.acceptable ? Theme.accent : Qt.alpha(Theme.accent, 0.35)
    }

    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight

        RowLayout {
            id: content
            anchors.centerIn: parent
            spacing: 8

            BusyIndicator {
                visible: button.busy
                running: button.busy
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                scale: 0.6
                palette.dark: "white"
            }
            Text {
                text: button.text
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: button.labelSize
                font.weight: Font.DemiBold
            }
        }
    }
}
