// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// A toolbar button of the annotator: symbol and label; `prominent` fills it with the accent.
AbstractButton {
    id: button

    property string symbol
    property bool prominent: false
    property bool busy: false
    // The fill of a prominent button (red for one that deletes).
    property color fill: Theme.accent

    implicitWidth: content.implicitWidth + 20
    implicitHeight: 30
    hoverEnabled: true
    opacity: enabled ? 1 : 0.45

    background: Rectangle {
        radius: 7
        color: button.prominent ? (button.down ? Qt.darker(button.fill, 1.1) : button.fill)
                                : (button.down ? Theme.hoverFill : button.hovered ? Theme.subtleFill : "transparent")
        border.width: button.prominent ? 0 : 1
        border.color: Theme.separatorLine
    }

    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        RowLayout {
            id: content
            anchors.centerIn: parent
            spacing: 6
            BusyIndicator {
                visible: button.busy
                running: button.busy
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
            }
            SymbolIcon {
                visible: button.symbol.length > 0 && !button.busy
                name: button.symbol
                size: Theme.bodySize + 2
                color: button.prominent ? "white" : Theme.primaryText
            }
            Text {
                text: button.text
                textFormat: Text.PlainText
                font: Theme.rowLabel
                color: button.prominent ? "white" : Theme.primaryText
            }
        }
    }
}
