// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui
import Vemparisto.PracticeExam

// "lim" with variable→approach beneath it, then the expression when there is one.
MathPadded {
    id: root
    property string variable
    property string approach
    property string expression
    property real fontSize: 15
    property real sidePadding: 0

    leftPadding: sidePadding
    rightPadding: sidePadding

    Row {
        spacing: 3
        Column {
            id: operator
            anchors.verticalCenter: parent.verticalCenter
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "lim"
                textFormat: Text.PlainText
                font.pixelSize: root.fontSize
                color: Theme.primaryText
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.variable + "→" + root.approach
                textFormat: Text.PlainText
                font.pixelSize: Math.max(root.fontSize - 5, 8)
                color: Theme.secondaryText
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.expression.length > 0
            text: root.expression
            textFormat: Text.PlainText
            font.pixelSize: root.fontSize
            color: Theme.primaryText
        }
    }
}
