// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui
import Vemparisto.PracticeExam

// √ followed by a bar over the radicand; sign and bar read as one radical.
MathPadded {
    id: root
    property string radicand
    property real fontSize: 15
    property real sidePadding: 0

    leftPadding: sidePadding
    rightPadding: sidePadding

    Row {
        spacing: 0
        Text {
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: -2
            text: "√"
            textFormat: Text.PlainText
            font.pixelSize: root.fontSize + 2
            color: Theme.primaryText
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            Rectangle {
                width: body.implicitWidth + 6
                height: 1
                color: Theme.primaryText
            }
            Text {
                id: body
                x: 3
                topPadding: 1
                text: root.radicand
                textFormat: Text.PlainText
                font.pixelSize: root.fontSize
                color: Theme.primaryText
            }
        }
    }
}
