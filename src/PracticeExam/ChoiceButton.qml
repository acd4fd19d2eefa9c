// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.PracticeExam

// One answer choice: letter disc, text, and a check mark while selected.
Rectangle {
    id: root
    property var choice
    property bool isSelected: false
    property bool isHovered: false
    signal select()
    signal hover(bool entered)

    implicitHeight: row.implicitHeight + 26
    radius: 12
    color: isSelected ? Qt.alpha(Theme.accent, 0.08)
                      : Qt.alpha(Theme.primaryText, isHovered ? 0.04 : 0.025)
    border.width: isSelected ? 1.5 : 1
    border.color: isSelected ? Qt.alpha(Theme.accent, 0.5)
                             : Qt.alpha(Theme.primaryText, isHovered ? 0.18 : 0.1)
    Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 13
        anchors.bottomMargin: 13
        spacing: 12

        Rectangle {
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 32
            implicitHeight: 32
            radius: 16
            color: root.isSelected ? Theme.accent : Theme.pillFill(letter.color)
            Text {
                id: letter
                anchors.centerIn: parent
                text: root.choice ? root.choice.label.toUpperCase() : ""
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Bold
                // Readable in its circle, which lies on the choice's own faint fill.
                color: root.isSelected ? "white" : Theme.readableText(Theme.accentText)
            }
        }
        MathTextView {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: root.choice ? root.choice.text : ""
            font.pixelSize: 14
            color: Theme.primaryText
        }
        SymbolIcon {
            Layout.leftMargin: 8
            Layout.alignment: Qt.AlignVCenter
            visible: root.isSelected
            name: "checkmark.circle.fill"
            size: 16
            color: Theme.accent
        }
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onEntered: root.hover(true)
        onExited: root.hover(false)
        onClicked: root.select()
    }
}
