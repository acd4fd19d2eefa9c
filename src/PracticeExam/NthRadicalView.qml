// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui
import Vemparisto.PracticeExam

// A radical with its index raised before the root sign.
MathPadded {
    id: root
    property string n
    property string radicand
    property real fontSize: 15
    property real sidePadding: 0

    leftPadding: sidePadding
    rightPadding: sidePadding

    Row {
        spacing: 0
        Text {
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: -8
            text: root.n
            textFormat: Text.PlainText
            font.pixelSize: Math.max(root.fontSize - 5, 8)
            color: Theme.primaryText
        }
        RadicalView {
            anchors.verticalCenter: parent.verticalCenter
            radicand: root.radicand
            fontSize: root.fontSize
        }
    }
}
