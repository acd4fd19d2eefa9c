// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.Tutor.Window

// The automatic overview of the assignment, shown before the first question. Closing it clears
// the session's overview; nothing is stored.
Rectangle {
    id: card

    // "summary", "keyRequirements", "relevantMaterials", "suggestedApproach", "estimatedTime".
    required property var analysis
    signal dismissed()

    implicitHeight: column.implicitHeight + 24
    radius: 8
    color: ChatFormat.tint(Theme.accent, 0.04)
    border.width: 1
    border.color: ChatFormat.tint(Theme.accent, 0.15)

    component Bullets: Column {
        id: bullets
        property string heading
        property var items: []
        visible: items.length > 0
        width: parent.width
        spacing: 2
        Text {
            text: bullets.heading
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.secondaryText
        }
        Repeater {
            model: bullets.items
            RowLayout {
                required property string modelData
                width: bullets.width
                spacing: 4
                Text {
                    Layout.alignment: Qt.AlignTop
                    text: "•"
                    font.pixelSize: 11
                    color: Theme.secondaryText
                }
                Text {
                    Layout.fillWidth: true
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: Theme.primaryText
                }
            }
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            SymbolIcon { name: "sparkles"; size: Theme.captionSize + 2; color: Theme.accent }
            Text {
                text: qsTr("Assignment Overview")
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("— generated automatically")
                elide: Text.ElideRight
                font.pixelSize: 11
                color: Theme.secondaryText
            }
            AbstractButton {
                id: close
                objectName: "dismissOverview"
                padding: 4
                focusPolicy: Qt.StrongFocus
                Accessible.name: qsTr("Dismiss overview")
                onClicked: card.dismissed()
                contentItem: SymbolIcon { name: "xmark"; size: 11; color: Theme.secondaryText }
                background: FocusRing { shown: close.visualFocus; cornerRadius: 4 }
                Keys.onReturnPressed: clicked()
            }
        }
        Text {
            Layout.fillWidth: true
            text: card.analysis.summary ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.primaryText
        }
        Bullets {
            Layout.fillWidth: true
            heading: qsTr("Key requirements:")
            items: card.analysis.keyRequirements ?? []
        }
        Bullets {
            Layout.fillWidth: true
            heading: qsTr("Most relevant materials:")
            items: card.analysis.relevantMaterials ?? []
        }
        Text {
            Layout.fillWidth: true
            visible: text !== ""
            text: card.analysis.suggestedApproach ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            font.weight: Font.Medium
            font.italic: true
            color: Theme.secondaryText
        }
        RowLayout {
            visible: card.analysis.estimatedTime !== undefined
            spacing: 4
            SymbolIcon { name: "clock"; size: 10; color: Theme.secondaryText }
            Text {
                text: qsTr("Estimated: ") + (card.analysis.estimatedTime ?? "")
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.secondaryText
            }
        }
    }
}
