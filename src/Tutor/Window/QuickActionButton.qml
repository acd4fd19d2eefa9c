// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Vemparisto.Ui
import Vemparisto.Tutor.Window

// A small rounded shortcut of the chat's quick-action row: a symbol (`icon.name`) and a title.
// The creator's action runs on click.
AbstractButton {
    id: control

    property string title

    leftPadding: 10
    rightPadding: 10
    topPadding: 5
    bottomPadding: 5
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.name: title

    contentItem: Row {
        spacing: 4
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: control.icon.name
            size: Theme.caption2Size + 1
            color: Theme.primaryText
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.captionSize + 1
            color: Theme.primaryText
        }
    }

    background: Rectangle {
        radius: 12
        color: ChatFormat.tint(Theme.secondaryText, control.down ? 0.16 : control.hovered ? 0.12 : 0.08)
        FocusRing { shown: control.visualFocus; cornerRadius: 12 }
    }

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
}
