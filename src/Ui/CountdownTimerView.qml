// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui

// The pill that counts down to a due date on the assignment preview card: calm from a day on,
// orange within a day, red within six hours and once past due; "Done" for done work. Its text is
// drawn in the theme's readable text colours, on a wash of the same colour.
Rectangle {
    id: view
    property alias dueAt: countdown.dueAt
    property alias isDone: countdown.isDone
    readonly property alias text: label.text
    readonly property alias symbol: icon.name

    readonly property color foreground: countdown.urgency === CountdownTimer.WithinADay ? Theme.warningText
                                        : countdown.urgency === CountdownTimer.WithinSixHours
                                          || countdown.urgency === CountdownTimer.PastDue ? Theme.dangerText
                                        : Theme.secondaryText

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 8
    radius: 6
    color: Theme.pillFill(foreground)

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
