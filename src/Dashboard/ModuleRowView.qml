// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.Dashboard

// One module: a header (chevron, folder, name, item count) that expands the module's items in
// place. Every row starts collapsed.
ColumnLayout {
    id: row
    objectName: "moduleRowView"
    // One row of the card state's modules model.
    required property var module
    required property CourseContentCardState cardState
    property bool isModuleExpanded: false

    spacing: 0

    AbstractButton {
        id: header
        objectName: "moduleHeader"
        Layout.fillWidth: true
        topPadding: 6
        bottomPadding: 6
        hoverEnabled: true
        onClicked: row.isModuleExpanded = !row.isModuleExpanded
        background: Rectangle { color: header.hovered ? Theme.hoverFill : "transparent"; radius: 4 }
        contentItem: RowLayout {
            spacing: 10
            SymbolIcon {
                Layout.preferredWidth: 12
                name: "chevron.right"
                size: 12
                color: Theme.secondaryText
                rotation: row.isModuleExpanded ? 90 : 0
                Behavior on rotation { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
            }
            SymbolIcon {
                objectName: "folderIcon"
                Layout.preferredWidth: 18
                name: row.isModuleExpanded ? "folder.fill" : "folder"
                size: 15
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.8)
            }
            Text {
                Layout.fillWidth: true
                text: row.module.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.calloutSize
                font.weight: Font.Medium
                color: Theme.primaryText
            }
            Rectangle {
                objectName: "itemCountBadge"
                visible: row.module.hasItems
                radius: 4
                color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.1)
                implicitWidth: countText.implicitWidth + 10
                implicitHeight: countText.implicitHeight + 4
                Text {
                    id: countText
                    anchors.centerIn: parent
                    text: row.module.itemCount
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption2Size
                    font.weight: Font.Medium
                    color: Theme.secondaryText
                }
            }
        }
    }

    Loader {
        objectName: "moduleItems"
        Layout.fillWidth: true
        Layout.leftMargin: 12
        active: row.isModuleExpanded && row.module.itemCount > 0
        visible: active
        sourceComponent: Column {
            spacing: 0
            Repeater {
                model: row.cardState.moduleItems(row.module.moduleId)
                Column {
                    id: entry
                    required property var model
                    width: parent.width
                    ModuleItemRow {
                        width: parent.width
                        item: entry.model
                        onActivated: row.cardState.openModuleItem(row.module.moduleId, entry.model.itemId)
                    }
                    Rectangle {
                        visible: !entry.model.isLast
                        x: 44
                        width: parent.width - 44
                        height: 1
                        color: Theme.separatorLine
                    }
                }
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 22
        Layout.preferredHeight: 1
        color: Theme.separatorLine
    }
}
