// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui

// One day of the month grid: its number and up to four dots (three course colours, then the grey
// dot of personal events). A click selects the day.
Item {
    id: cell
    required property int dayNumber
    required property bool isCurrentMonth
    required property bool isToday
    required property bool isSelected
    // Palette indexes; -1 is the grey personal-event dot.
    required property var dots

    signal clicked()

    implicitHeight: 44

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: cell.isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.06)
             : cell.isToday ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.04)
             : "transparent"
        border.width: cell.isSelected ? 1.5 : 0
        border.color: cell.isSelected ? Theme.accent : "transparent"
    }

    Column {
        anchors.centerIn: parent
        spacing: 3

        Text {
            objectName: "dayNumber"
            anchors.horizontalCenter: parent.horizontalCenter
            text: cell.dayNumber
            textFormat: Text.PlainText
            font.pixelSize: Theme.calloutSize + 1
            font.bold: cell.isToday
            color: cell.isSelected ? Theme.accentText
                 : !cell.isCurrentMonth ? Theme.faintText
                 : cell.isToday ? Theme.accentText
                 : Theme.primaryText
        }

        // Four places, filled in order; a cell keeps its dots when the grid moves to another month.
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            height: 6
            spacing: 3
            Repeater {
                model: 4
                Rectangle {
                    required property int index
                    readonly property int paletteIndex: index < cell.dots.length ? cell.dots[index] : -2
                    visible: paletteIndex > -2
                    anchors.verticalCenter: parent.verticalCenter
                    width: 5
                    height: 5
                    radius: 2.5
                    color: paletteIndex < 0
                           ? Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b,
                                     Theme.secondaryText.a * 0.5)
                           : Theme.coursePalette[paletteIndex]
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: cell.clicked()
    }
}
