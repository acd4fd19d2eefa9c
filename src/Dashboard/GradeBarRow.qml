// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Layouts
import Vemparisto.Ui

// One course's grade: its label, a bar filled to the score (red below 70, gray without one) and
// the grade text.
RowLayout {
    id: row
    property string courseName
    property bool hasScore: false
    property real score: 0
    property real fraction: 0
    property string grade

    objectName: "gradeBarRow"
    spacing: 8
    Text {
        Layout.preferredWidth: 100
        Layout.maximumWidth: 100
        text: row.courseName
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: Theme.calloutSize
        color: Theme.primaryText
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 16
        radius: 4
        color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.15)
        Rectangle {
            objectName: "gradeFill"
            height: parent.height
            width: parent.width * row.fraction
            radius: 4
            color: !row.hasScore ? "gray" : row.score < 70 ? Theme.systemRed : Theme.accent
        }
    }
    Text {
        Layout.preferredWidth: 100
        horizontalAlignment: Text.AlignRight
        text: row.grade
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Theme.captionSize
        font.weight: Font.Medium
        color: Theme.primaryText
    }
}
