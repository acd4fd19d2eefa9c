// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// One row of the material list: a group's header, or a material that a click selects.
Item {
    id: row
    required property bool isHeader
    required property string rowId
    required property string title
    required property string typeText
    required property string icon
    required property int count
    required property bool isSelected
    required property bool hasText
    required property string preview
    signal toggled(string id)

    implicitHeight: isHeader ? header.implicitHeight + 18 : materialButton.implicitHeight + 4

    RowLayout {
        id: header
        visible: row.isHeader
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 4
        spacing: 5
        SymbolIcon { name: row.icon; size: Theme.caption2Size; color: Theme.secondaryText }
        Text { text: row.typeText.toUpperCase(); font.pixelSize: Theme.captionSize; font.weight: Font.DemiBold; color: Theme.secondaryText }
        Text { text: "(" + row.count + ")"; font.pixelSize: Theme.caption2Size; color: Theme.secondaryText }
    }

    AbstractButton {
        id: materialButton
        visible: !row.isHeader
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        padding: 8
        onClicked: row.toggled(row.rowId)
        background: Rectangle {
            radius: 6
            color: row.isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.06) : "transparent"
        }
        contentItem: RowLayout {
            spacing: 8
            SymbolIcon {
                name: row.isSelected ? "checkmark.circle.fill" : "circle"
                size: 16
                color: row.isSelected ? Theme.accent : Theme.secondaryText
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: row.title
                    textFormat: Text.PlainText
                    font.pixelSize: 13; color: Theme.primaryText
                    elide: Text.ElideRight; maximumLineCount: 1
                }
                Text {
                    Layout.fillWidth: true
                    visible: row.hasText
                    text: row.preview
                    textFormat: Text.PlainText
                    font.pixelSize: 11; color: Theme.secondaryText
                    elide: Text.ElideRight; maximumLineCount: 1; wrapMode: Text.NoWrap
                }
                RowLayout {
                    visible: !row.hasText
                    spacing: 4
                    SymbolIcon { name: "exclamationmark.triangle"; size: 9; color: Theme.warningText }
                    Text { text: qsTr("No text content — file or external link"); font.pixelSize: 10; color: Theme.warningText }
                }
            }
            SymbolIcon {
                name: row.hasText ? "text.alignleft" : "arrow.down.doc"
                size: 10
                color: row.hasText ? Theme.secondaryText : Theme.warningText
            }
        }
    }
}
