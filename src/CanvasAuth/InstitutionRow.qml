// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// One school in the picker's result list; a press anywhere on it picks the school.
AbstractButton {
    id: row

    property string name
    property string domain
    property string authenticationProvider

    implicitHeight: content.implicitHeight + 20
    hoverEnabled: false

    background: Rectangle {
        color: Theme.cardBackground
        radius: 8
    }

    contentItem: Item {
        RowLayout {
            id: content
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 10
            anchors.bottomMargin: 10
            spacing: 8

            ColumnLayout {
                spacing: 3
                Layout.fillWidth: true
                Text {
                    text: row.name
                    textFormat: Text.PlainText
                    font.pointSize: Theme.calloutSize
                    font.weight: Font.Medium
                    color: Theme.primaryText
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Text {
                    text: row.domain
                    textFormat: Text.PlainText
                    font.pointSize: Theme.captionSize
                    color: Theme.secondaryText
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }

            Rectangle {
                visible: row.authenticationProvider.length > 0
                color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.1)
                radius: 4
                implicitWidth: badge.implicitWidth + 12
                implicitHeight: badge.implicitHeight + 4
                Text {
                    id: badge
                    anchors.centerIn: parent
                    text: row.authenticationProvider
                    textFormat: Text.PlainText
                    font.pointSize: Theme.caption2Size
                    color: Theme.secondaryText
                }
            }

            SymbolIcon {
                name: "chevron.right"
                size: Theme.captionSize + 4
                color: Theme.secondaryText
            }
        }
    }
}
