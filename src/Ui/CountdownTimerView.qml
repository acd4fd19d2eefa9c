// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui

// The pill that counts down to a due date on the assignment preview card.
Rectangle {
    id: view
    property alias dueAt: countdown.dueAt
    readonly property alias text: label.text
    readonly property alias symbol: icon.name

    readonly property color tint: countdown.urgency === CountdownTimer.Calm ? Theme.secondaryText
                                  : countdown.urgency === CountdownTimer.WithinADay ? Theme.systemOrange
                                  : Theme.systemRed
    readonly property color foreground: countdown.urgency === CountdownTimer.PastDue
                                        ? Qt.rgba(Theme.systemRed.r, Theme.systemRed.g, Theme.systemRed.b, 0.7)
                                        : tint

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 8
    radius: 6
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.06)

    CountdownTimer { id: countdown }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        SymbolIcon {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            name: countdown.symbol
            color: view.foreground
            size: 10
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            text: countdown.text
            textFormat: Text.PlainText
            color: view.foreground
            font.pointSize: 12
            font.weight: Font.Medium
            font.family: "monospace"
        }
    }
}
