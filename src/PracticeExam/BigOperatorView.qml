// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui
import Vemparisto.PracticeExam

// A large operator (∑, ∫) with its upper bound above and lower bound below, each when given.
MathPadded {
    id: root
    property string operatorText
    property string lower
    property string upper
    property real fontSize: 15
    property real sidePadding: 0

    leftPadding: sidePadding
    rightPadding: sidePadding

    Column {
        spacing: -2
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.upper.length > 0
            text: root.upper
            textFormat: Text.PlainText
            font.pixelSize: Math.max(root.fontSize - 5, 8)
            color: Theme.secondaryText
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.operatorText
            textFormat: Text.PlainText
            font.pixelSize: root.fontSize + 8
            color: Theme.primaryText
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.lower.length > 0
            text: root.lower
            textFormat: Text.PlainText
            font.pixelSize: Math.max(root.fontSize - 5, 8)
            color: Theme.secondaryText
        }
    }
}
