// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Qt5Compat.GraphicalEffects
import Vemparisto.Ui
import Vemparisto.PracticeExam

// A plain exam action button: text and symbol on a filled rounded rectangle, in the exam's
// shared button font (14 semibold).
Item {
    id: root
    property string text
    property string symbol
    property real symbolSize: 12
    property bool symbolFirst: false
    property color fill: Theme.accent
    property color foreground: "white"
    property color shadowColor: "transparent"
    property real horizontalPadding: 24
    property real verticalPadding: 10
    property real radius: 10
    signal clicked()

    implicitWidth: label.implicitWidth + 2 * horizontalPadding
    implicitHeight: label.implicitHeight + 2 * verticalPadding
    activeFocusOnTab: enabled

    DropShadow {
        anchors.fill: background
        source: background
        visible: root.shadowColor.a > 0
        radius: 8
        samples: 17
        verticalOffset: 2
        color: root.shadowColor
    }
    Rectangle {
        id: background
        anchors.fill: parent
        radius: root.radius
        color: root.fill
        Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.OutQuad } }
    }
    Row {
        id: label
        anchors.centerIn: parent
        spacing: 6
        layoutDirection: root.symbolFirst ? Qt.LeftToRight : Qt.RightToLeft
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: root.symbol
            size: root.symbolSize
            color: root.foreground
            visible: root.symbol.length > 0
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: root.foreground
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: root.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
    Keys.onSpacePressed: root.clicked()
    FocusRing { shown: root.activeFocus; cornerRadius: root.radius }
}
