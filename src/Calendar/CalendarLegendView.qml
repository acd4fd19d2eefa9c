// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Layouts
import Vemparisto.Ui

// The course legend under the month grid: every course that has assignments, two to a row.
ColumnLayout {
    id: legend
    // [{id, label, paletteIndex}]
    required property var courses

    spacing: 6

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.separatorLine
    }

    Text {
        text: qsTr("Courses")
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption2Size
        color: Theme.secondaryText
    }

    GridLayout {
        Layout.fillWidth: true
        columns: 2
        rowSpacing: 4
        columnSpacing: 8

        Repeater {
            model: legend.courses
            RowLayout {
                required property var modelData
                Layout.fillWidth: true
                Layout.preferredWidth: 10
                spacing: 4
                Rectangle {
                    implicitWidth: 8
                    implicitHeight: 8
                    radius: 4
                    color: Theme.coursePalette[parent.modelData.paletteIndex]
                }
                Text {
                    objectName: "legendLabel"
                    Layout.fillWidth: true
                    text: parent.modelData.label
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.caption2Size
                    color: Theme.secondaryText
                }
            }
        }
    }
}
