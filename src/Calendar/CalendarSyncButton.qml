// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Calendar
import Vemparisto.Ui

// The "Sync Calendar" menu at the end of the calendar tab's header. Its face shows whether a
// calendar is connected and whether an export runs; its items come from the controller.
AbstractButton {
    id: button
    required property CalendarTabController controller

    readonly property var face: controller.syncMenuFace
    readonly property color tint: face.connected ? Theme.accentText : Theme.secondaryText

    objectName: "syncCalendarButton"
    hoverEnabled: true
    implicitWidth: faceRow.implicitWidth + 20
    implicitHeight: faceRow.implicitHeight + 12
    Accessible.name: qsTr("Sync Calendar")

    background: Rectangle {
        radius: height / 2
        color: button.face.connected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.08)
             : button.hovered ? Theme.hoverFill : "transparent"
        border.width: 1
        border.color: button.face.connected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.25)
                                            : Theme.separatorLine
    }

    contentItem: Item {
        RowLayout {
            id: faceRow
            anchors.centerIn: parent
            spacing: 5
            BusyIndicator {
                objectName: "syncSpinner"
                visible: button.face.syncing
                running: visible
                Layout.preferredWidth: 12
                Layout.preferredHeight: 12
            }
            SymbolIcon {
                objectName: "syncStatusMark"
                visible: !button.face.syncing
                name: button.face.symbol
                size: 13
                color: button.tint
            }
            Text {
                text: qsTr("Sync Calendar")
                textFormat: Text.PlainText
                font.pixelSize: Theme.captionSize + 1
                font.weight: Font.Medium
                color: button.tint
            }
            SymbolIcon {
                name: "chevron.down"
                size: 11
                color: button.tint
            }
        }
    }

    onClicked: menu.open()

    Menu {
        id: menu
        objectName: "syncMenu"
        y: button.height + 4
        x: button.width - width
        padding: 4
        background: Rectangle {
            implicitWidth: 240
            radius: 8
            color: Theme.cardBackground
            border.width: 1
            border.color: Theme.separatorLine
        }

        Instantiator {
            model: button.controller.syncMenuItems
            delegate: MenuItem {
                id: menuEntry
                required property var modelData
                // Empty while the item is being taken down after the list changed.
                readonly property var entry: modelData ? modelData : ({})
                readonly property bool isDivider: entry.kind === "divider"
                readonly property bool isDestructive: entry.kind === "destructive"
                // An inert label says what is connected; it is not something to choose.
                enabled: entry.kind === "button" || isDestructive
                height: isDivider ? 9 : implicitHeight
                hoverEnabled: true
                background: Rectangle {
                    radius: 5
                    color: menuEntry.highlighted && menuEntry.enabled ? Theme.hoverFill : "transparent"
                }
                contentItem: Item {
                    implicitWidth: itemRow.implicitWidth
                    implicitHeight: menuEntry.isDivider ? 1 : itemRow.implicitHeight
                    Rectangle {
                        visible: menuEntry.isDivider
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 1
                        color: Theme.separatorLine
                    }
                    RowLayout {
                        id: itemRow
                        visible: !menuEntry.isDivider
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        Loader {
                            active: !menuEntry.isDivider && menuEntry.entry.symbol !== undefined
                            sourceComponent: SymbolIcon {
                                name: menuEntry.entry.symbol
                                size: 14
                                color: menuEntry.isDestructive ? Theme.systemRed : Theme.secondaryText
                            }
                        }
                        Text {
                            text: menuEntry.entry.text !== undefined ? menuEntry.entry.text : ""
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.bodySize
                            color: menuEntry.isDestructive ? Theme.dangerText
                                 : menuEntry.entry.kind === "label" ? Theme.secondaryText
                                 : Theme.primaryText
                        }
                    }
                }
                // A disconnect asks first.
                onTriggered: {
                    if (entry.confirmation === undefined) {
                        button.controller.triggerMenuAction(entry.action)
                        return
                    }
                    confirmation.action = entry.action
                    confirmation.texts = entry.confirmation
                    confirmation.open()
                }
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }

    ConfirmationDialog {
        id: confirmation
        objectName: "syncMenuConfirmation"
        property string action: ""
        texts: ({})
        onConfirmed: button.controller.triggerMenuAction(action)
    }
}
