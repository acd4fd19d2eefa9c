// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Layouts
import Vemparisto.Ui

// One feature of the sign-in screen's list.
RowLayout {
    property string icon
    property string title
    property string description

    spacing: 16

    SymbolIcon {
        name: parent.icon
        size: Theme.title2Size
        color: Theme.accent
        Layout.preferredWidth: 32
    }
    ColumnLayout {
        spacing: 2
        Layout.fillWidth: true
        Text {
            text: title
            textFormat: Text.PlainText
            font.pointSize: Theme.headlineSize
            font.bold: true
            color: Theme.primaryText
        }
        Text {
            text: description
            textFormat: Text.PlainText
            font.pointSize: Theme.captionSize
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }
}
