// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Backend
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// The six-character code field: large monospaced text, any characters, any length. It takes the
// keyboard focus whenever it shows.
TextField {
    id: field

    property string value
    property bool complete: false

    signal edited(string text)
    signal submitted()

    Layout.maximumWidth: 220
    Layout.preferredWidth: 220
    Layout.alignment: Qt.AlignHCenter
    text: value
    placeholderText: "000000"
    horizontalAlignment: TextInput.AlignHCenter
    font.family: "monospace"
    font.pixelSize: 28
    font.weight: Font.Medium
    color: Theme.primaryText
    placeholderTextColor: Theme.secondaryText
    leftPadding: 20
    rightPadding: 20
    topPadding: 14
    bottomPadding: 14
    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
    background: Rectangle {
        radius: 12
        color: Qt.alpha(Theme.secondaryText, 0.06)
        border.width: 1
        border.color: field.complete ? Qt.alpha(Theme.accent, 0.40) : Qt.alpha(Theme.secondaryText, 0.10)
        FocusRing {
            shown: field.activeFocus
            cornerRadius: parent.radius
        }
    }
    onTextEdited: field.edited(text)
    onAccepted: field.submitted()
    // The code is what the screen asks for: typing goes straight into the field once it shows.
    onVisibleChanged: if (visible) forceActiveFocus()
    Component.onCompleted: if (visible) forceActiveFocus()
}
