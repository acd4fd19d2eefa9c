// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Layouts
import Vemparisto.Ui

// One note: its type (symbol and upper-case label in the type's colour) and page, the passage
// (two lines at most) on a tint of the type's colour, and the note itself. No actions of its own:
// the list that holds it decides what a click does.
Item {
    id: card

    property string typeLabel
    property string typeIcon
    property color typeColor
    property string highlight
    property string note
    property string pageHint
    property bool isSelected: false

    implicitWidth: 320
    implicitHeight: stack.implicitHeight + 16

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: card.isSelected ? Qt.alpha(card.typeColor, 0.08) : "transparent"
    }

    ColumnLayout {
        id: stack
        anchors.fill: parent
        anchors.margins: 8
        spacing: 5

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            SymbolIcon {
                name: card.typeIcon
                size: Theme.captionSize + 2
                color: card.typeColor
            }
            Text {
                objectName: "typeLabel"
                text: card.typeLabel.toUpperCase()
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.bold: true
                // The type's colour as text, deep enough to read (a highlight's yellow is not).
                color: { Theme.isDark; return Theme.readableText(card.typeColor) }
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "pageHint"
                visible: card.pageHint.length > 0
                text: card.pageHint
                textFormat: Text.PlainText
                font: Theme.microText
                color: Theme.secondaryText
                elide: Text.ElideLeft
                Layout.maximumWidth: card.width / 2
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: passage.implicitHeight + 6
            radius: 3
            color: Qt.alpha(card.typeColor, 0.2)
            Text {
                id: passage
                objectName: "passage"
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 6
                anchors.topMargin: 3
                anchors.bottomMargin: 3
                text: card.highlight
                textFormat: Text.PlainText
                font.family: Theme.captionText.family
                font.pointSize: Theme.captionText.pointSize
                font.italic: true
                color: Qt.alpha(Theme.primaryText, 0.8)
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }

        Text {
            objectName: "note"
            Layout.fillWidth: true
            text: card.note
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Qt.alpha(Theme.primaryText, 0.9)
            wrapMode: Text.Wrap
        }
    }
}
