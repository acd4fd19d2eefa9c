// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Backend
import QtQuick.Layouts
import Vemparisto.Ui

// The account service's failure text. `boxed` draws the sign-in form's banner; without it the
// plainer row of the verification and reset screens.
Rectangle {
    id: banner

    property string message
    property bool boxed: true

    readonly property color tint: Theme.dangerText

    implicitWidth: row.implicitWidth + (boxed ? 24 : 0)
    implicitHeight: row.implicitHeight + (boxed ? 16 : 0)
    radius: 8
    color: boxed ? Qt.alpha(Theme.systemRed, 0.06) : "transparent"

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: banner.boxed ? 12 : 0
        anchors.rightMargin: banner.boxed ? 12 : 0
        anchors.topMargin: banner.boxed ? 8 : 0
        anchors.bottomMargin: banner.boxed ? 8 : 0
        spacing: banner.boxed ? 6 : 4

        SymbolIcon {
            name: "exclamationmark.circle.fill"
            size: banner.boxed ? 11 : 10
            color: banner.tint
            Layout.alignment: Qt.AlignTop
        }
        Text {
            Layout.fillWidth: true
            text: banner.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: banner.tint
        }
    }
}
