// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui
import Vemparisto.PracticeExam

// A stacked fraction: numerator over a bar over denominator, in the primary text colour.
MathPadded {
    id: root
    property string numerator
    property string denominator
    property real fontSize: 15
    property real sidePadding: 0 // the flow's padding around the construct
    readonly property real partSize: Math.max(fontSize - 3, 10)

    leftPadding: 4 + sidePadding
    rightPadding: 4 + sidePadding
    topPadding: 2
    bottomPadding: 2

    Column {
        id: stack
        spacing: 1
        width: Math.max(top.implicitWidth, bottom.implicitWidth)
        Text {
            id: top
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.numerator
            textFormat: Text.PlainText
            font.pixelSize: root.partSize
            color: Theme.primaryText
            maximumLineCount: 1
        }
        Rectangle {
            x: 2
            width: Math.max(stack.width - 4, 0)
            height: 1
            color: Theme.primaryText
            opacity: 0.5
        }
        Text {
            id: bottom
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.denominator
            textFormat: Text.PlainText
            font.pixelSize: root.partSize
            color: Theme.primaryText
            maximumLineCount: 1
        }
    }
}
