// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Vemparisto.Ui

// One due-date chip: a symbol and the filter's name, tinted while it is the active filter.
AbstractButton {
    id: chip
    property string symbol
    property bool active: false
    property color tint: Theme.accent
    property bool bordered: false

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 10
    background: Rectangle {
        radius: 6
        color: chip.active ? Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, 0.08)
                           : Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.04)
        border.width: chip.bordered && chip.active ? 1 : 0
        border.color: Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, 0.2)
    }
    contentItem: Item {
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 3
            // The accent tint as text takes its readable form.
            readonly property color foreground: !chip.active ? Theme.secondaryText
                                              : chip.bordered ? Theme.primaryText
                                              : Qt.colorEqual(chip.tint, Theme.accent) ? Theme.accentText : chip.tint
            SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: chip.symbol; size: 9; color: label.foreground }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.text
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: chip.active ? Font.DemiBold : Font.Normal
                color: label.foreground
            }
        }
    }
}
