// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Vemparisto.Ui
import Vemparisto.Tutor.Window

// The sources an answer names, collapsed to "2 sources used" until opened. A source with a web
// address opens it in the default browser.
Column {
    id: footer

    // Maps with "text", "url" (empty without one) and "icon".
    property var citations: []
    property bool isExpanded: false

    spacing: 4

    Rectangle {
        width: footer.width
        height: 9
        color: "transparent"
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 1
            color: Theme.separatorLine
        }
    }

    AbstractButton {
        id: toggle
        objectName: "citationToggle"
        focusPolicy: Qt.StrongFocus
        padding: 2
        Accessible.name: count.text
        onClicked: footer.isExpanded = !footer.isExpanded
        contentItem: Row {
            spacing: 4
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: footer.isExpanded ? "chevron.down" : "chevron.right"
                size: 10
                color: Theme.secondaryText
            }
            Text {
                id: count
                anchors.verticalCenter: parent.verticalCenter
                text: ChatFormat.citationCountText(footer.citations.length)
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Theme.secondaryText
            }
        }
        background: FocusRing { shown: toggle.visualFocus; cornerRadius: 4 }
    }

    Column {
        id: rows
        objectName: "citationRows"
        visible: footer.isExpanded
        opacity: footer.isExpanded ? 1 : 0
        spacing: 3
        leftPadding: 4
        width: footer.width
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

        Repeater {
            model: footer.isExpanded ? footer.citations : []
            AbstractButton {
                id: row
                required property var modelData
                readonly property bool isLink: modelData.url !== ""
                objectName: "citationRow"
                enabled: isLink
                focusPolicy: isLink ? Qt.StrongFocus : Qt.NoFocus
                hoverEnabled: isLink
                width: Math.min(implicitWidth, rows.width - 4)
                padding: 1
                ToolTip.visible: isLink && hovered
                ToolTip.text: qsTr("Open in browser")
                ToolTip.delay: 600
                Accessible.name: modelData.text
                onClicked: ChatFormat.openCitation(modelData.url)
                contentItem: Row {
                    spacing: 4
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: row.modelData.icon
                        size: 11
                        color: Theme.accent
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, rows.width - 40)
                        text: row.modelData.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        font.underline: row.isLink && row.hovered
                        color: row.isLink ? Theme.accentText : Theme.primaryText
                    }
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.isLink
                        name: "arrow.up.right"
                        size: 10
                        color: ChatFormat.tint(Theme.accent, 0.7)
                    }
                }
                background: FocusRing { shown: row.visualFocus; cornerRadius: 4 }
                Keys.onReturnPressed: clicked()
            }
        }
    }
}
