// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto
import Vemparisto.CanvasAuth
import Vemparisto.Ui

// The main window's toolbar: theme, Sync, Google Calendar and the account menu.
ToolBar {
    id: toolbar
    required property MainWindowController controller
    required property CanvasAuthManager authManager

    background: Rectangle {
        implicitHeight: 40
        color: Theme.windowBackground
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.separatorLine
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 6

        ToolButton {
            id: themeButton
            contentItem: SymbolIcon {
                name: toolbar.controller.themeSymbolFor(Theme.themeMode)
            }
            ToolTip.visible: hovered
            ToolTip.text: toolbar.controller.themeTooltipFor(Theme.themeMode)
            onClicked: Theme.cycleThemeMode()
        }

        Item { Layout.fillWidth: true }

        Text {
            objectName: "syncStatus"
            visible: text !== ""
            text: toolbar.controller.syncStatusText
            textFormat: Text.PlainText
            font: Theme.captionText
            color: Theme.secondaryText
        }

        ToolButton {
            objectName: "syncButton"
            enabled: !toolbar.controller.isSyncing
            onClicked: toolbar.controller.requestFullSync()
            contentItem: Row {
                spacing: 6
                Item {
                    width: 18
                    height: 18
                    anchors.verticalCenter: parent.verticalCenter
                    SymbolIcon {
                        anchors.centerIn: parent
                        visible: !toolbar.controller.isSyncing
                        name: "arrow.triangle.2.circlepath"
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: toolbar.controller.isSyncing
                        running: visible
                        width: 26
                        height: 26
                        scale: 0.7
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Sync"
                    textFormat: Text.PlainText
                    font: Theme.rowLabel
                    color: Theme.primaryText
                }
            }
        }

        ToolButton {
            visible: toolbar.controller.googleButtonVisible
            enabled: !toolbar.controller.googleSyncing
            onClicked: toolbar.controller.requestGoogleExport()
            ToolTip.visible: hovered
            ToolTip.text: "Sync to Google Calendar"
            contentItem: Item {
                implicitWidth: 22
                implicitHeight: 22
                SymbolIcon {
                    anchors.centerIn: parent
                    visible: !toolbar.controller.googleSyncing
                    name: "calendar.badge.checkmark"
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: toolbar.controller.googleSyncing
                    running: visible
                    width: 26
                    height: 26
                    scale: 0.6
                }
            }
        }

        ToolButton {
            id: accountButton
            objectName: "accountButton"
            onClicked: accountMenu.open()
            contentItem: Row {
                spacing: 6
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "person.circle.fill"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: toolbar.controller.accountMenuTitle
                    textFormat: Text.PlainText
                    font: Theme.rowLabel
                    color: Theme.primaryText
                }
            }

            Menu {
                id: accountMenu
                objectName: "accountMenu"
                // Under the button, its right edge on the button's: the button sits at the
                // window's right edge.
                x: accountButton.width - width
                y: accountButton.height
                // Wide enough for the e-mail line and "Sign Out of Vemparisto".
                width: Math.max(implicitWidth, 260)

                MenuItem {
                    visible: toolbar.controller.hasCurrentUser
                    height: visible ? implicitHeight : 0
                    enabled: false
                    text: toolbar.controller.accountName
                }
                MenuItem {
                    visible: toolbar.controller.hasCurrentUser
                    height: visible ? implicitHeight : 0
                    enabled: false
                    text: toolbar.controller.accountEmail
                }
                MenuSeparator {
                    visible: toolbar.controller.hasCurrentUser
                    height: visible ? implicitHeight : 0
                }
                MenuItem {
                    text: "Settings"
                    onTriggered: toolbar.controller.openSettings()
                }
                MenuSeparator {}
                MenuItem {
                    text: "Disconnect Canvas"
                    onTriggered: toolbar.controller.logout()
                }
                MenuItem {
                    text: "Sign Out of Vemparisto"
                    onTriggered: toolbar.controller.signOut()
                }
            }
        }
    }
}
