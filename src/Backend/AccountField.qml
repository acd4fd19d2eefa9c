// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Backend
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// A labelled input in the account screens' look: label above a borderless field on a faint
// rounded fill.
ColumnLayout {
    id: field

    property string label
    property string placeholder
    property string value
    property bool masked: false
    property int inputHints: Qt.ImhNone
    readonly property alias input: input

    signal edited(string text)
    signal accepted()

    spacing: 6

    Label {
        text: field.label
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Theme.secondaryText
        textFormat: Text.PlainText
    }

    TextField {
        id: input
        Layout.fillWidth: true
        text: field.value
        placeholderText: field.placeholder
        echoMode: field.masked ? TextInput.Password : TextInput.Normal
        inputMethodHints: field.inputHints
        font.pixelSize: 13
        color: Theme.primaryText
        placeholderTextColor: Theme.secondaryText
        leftPadding: 12
        rightPadding: 12
        topPadding: 10
        bottomPadding: 10
        background: Rectangle {
            radius: 8
            color: Qt.alpha(Theme.secondaryText, 0.06)
            border.width: 1
            border.color: Qt.alpha(Theme.secondaryText, 0.10)
            FocusRing {
                shown: input.activeFocus
                cornerRadius: parent.radius
            }
        }
        onTextEdited: field.edited(text)
        onAccepted: field.accepted()
    }
}
