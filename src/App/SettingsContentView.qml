// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto
import Vemparisto.CanvasAuth
import Vemparisto.Ui

// The Settings tab: one scrolling form of sections. The rules live in SettingsModel; this file
// only lays them out.
Item {
    id: root
    required property CanvasAuthManager authManager

    readonly property var google: settings.googleCalendar
    readonly property var systemCalendar: settings.systemCalendar

    SettingsModel {
        id: settings
        authManager: root.authManager
    }

    // Every time the tab is shown the screen is made anew, so this runs on each showing.
    Component.onCompleted: settings.refreshStorageSize()

    // ---- Building blocks ----

    component SectionHeader: RowLayout {
        id: header
        property string text
        property string symbol: ""
        spacing: 6
        Layout.topMargin: 18
        Layout.leftMargin: 4
        Loader {
            active: parent.symbol !== ""
            visible: active
            sourceComponent: SymbolIcon {
                name: header.symbol
                size: Theme.subheadlineSize + 2
                color: Theme.secondaryText
            }
        }
        Label {
            text: parent.text
            font.pixelSize: Theme.subheadlineSize
            font.weight: Font.DemiBold
            color: Theme.secondaryText
            textFormat: Text.PlainText
        }
    }

    // Captions, footers and e-mail lines use the secondary colour: fainter colours fall below 4.5:1.
    component SectionFooter: Label {
        Layout.fillWidth: true
        Layout.leftMargin: 4
        wrapMode: Text.WordWrap
        font: Theme.microText
        color: Theme.secondaryText
        textFormat: Text.PlainText
    }

    component SectionCard: Rectangle {
        default property alias rows: column.data
        Layout.fillWidth: true
        implicitHeight: column.implicitHeight + 16
        radius: 10
        color: Theme.cardBackground
        border.width: 1
        border.color: Theme.separatorLine
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 8
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 8
        }
    }

    component ValueRow: RowLayout {
        property string label
        property string value
        Layout.fillWidth: true
        Label {
            text: parent.label
            color: Theme.primaryText
            textFormat: Text.PlainText
        }
        Item { Layout.fillWidth: true }
        Label {
            text: parent.value
            color: Theme.secondaryText
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            horizontalAlignment: Text.AlignRight
            Layout.maximumWidth: 360
        }
    }

    component SwitchRow: AppSwitch {
        signal switched(bool on)
        Layout.fillWidth: true
        onToggled: switched(checked)
    }

    component ErrorRow: RowLayout {
        property string message
        visible: message !== ""
        spacing: 6
        Layout.fillWidth: true
        SymbolIcon {
            name: "exclamationmark.triangle"
            color: Theme.dangerText
            size: Theme.captionSize + 2
        }
        Label {
            text: parent.message
            font: Theme.captionText
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            Layout.fillWidth: true
        }
    }

    component ConnectedRow: RowLayout {
        id: connectedRow
        property string email: ""
        Layout.fillWidth: true
        SymbolIcon {
            name: "checkmark.circle"
            color: "#34C759"
        }
        ColumnLayout {
            spacing: 2
            Label {
                text: "Connected"
                font: Theme.rowLabel
                color: Theme.primaryText
                textFormat: Text.PlainText
            }
            Label {
                visible: connectedRow.email !== ""
                text: connectedRow.email
                font: Theme.captionText
                color: Theme.secondaryText
                textFormat: Text.PlainText
            }
        }
        Item { Layout.fillWidth: true }
    }

    // Rows of buttons start at the leading edge at their natural width.
    component RowButton: AppButton {
        Layout.alignment: Qt.AlignLeft
    }

    // ---- The form ----

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(scroller.availableWidth - 48, 640)
            x: (scroller.availableWidth - width) / 2
            spacing: 6

            Label {
                text: "Settings"
                font: Theme.pageTitle
                color: Theme.primaryText
                Layout.topMargin: 20
                textFormat: Text.PlainText
            }

            // 1. Who is signed in: the Vemparisto account and the Canvas user are two identities,
            // each with the control that ends it.
            SectionHeader { text: "Vemparisto Account" }
            SectionCard {
                Repeater {
                    model: settings.productAccountRows
                    ValueRow {
                        required property var modelData
                        label: modelData.label
                        value: modelData.value
                    }
                }
                RowButton {
                    objectName: "signOutButton"
                    kind: "destructive"
                    text: "Sign Out of Vemparisto"
                    onClicked: settings.logout()
                }
            }

            SectionHeader { text: "Canvas Account" }
            SectionCard {
                Repeater {
                    model: settings.accountRows
                    ValueRow {
                        required property var modelData
                        label: modelData.label
                        value: modelData.value
                    }
                }
                RowButton {
                    objectName: "disconnectCanvasButton"
                    kind: "destructive"
                    text: "Disconnect Canvas"
                    onClicked: settings.disconnectCanvas()
                }
            }

            // 2. Google Calendar (only with a real client identifier)
            SectionHeader {
                visible: settings.showsGoogleSection
                text: "Google Calendar"
                symbol: "calendar"
            }
            SectionCard {
                visible: settings.showsGoogleSection
                ColumnLayout {
                    visible: !root.google.isConnected
                    spacing: 8
                    Layout.fillWidth: true
                    Label {
                        text: "Sync assignment due dates to your Google Calendar. Events are created in a dedicated \"Canvas Assignments\" calendar."
                        font: Theme.captionText
                        color: Theme.secondaryText
                        wrapMode: Text.WordWrap
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                    }
                    RowButton {
                        text: "Connect Google Calendar"
                        symbol: "calendar.badge.plus"
                        busy: root.google.isAuthenticating
                        busyText: "Connecting…"
                        enabled: !root.google.isAuthenticating
                        onClicked: settings.connectGoogleCalendar()
                    }
                }
                ConnectedRow {
                    visible: root.google.isConnected
                    email: root.google.userEmail
                }
                ValueRow {
                    visible: root.google.isConnected && !isNaN(root.google.lastSyncDate)
                    label: "Last sync"
                    value: RelativeDate.elapsedText(root.google.lastSyncDate.getTime(), RelativeDate.now)
                }
                ValueRow {
                    visible: root.google.isConnected && root.google.syncedEventCount > 0
                    label: "Events synced"
                    value: String(root.google.syncedEventCount)
                }
                SwitchRow {
                    visible: root.google.isConnected
                    text: "Auto-sync after Canvas refresh"
                    checked: settings.autoSyncGoogleCal
                    onSwitched: on => settings.autoSyncGoogleCal = on
                }
                RowLayout {
                    visible: root.google.isConnected
                    spacing: 8
                    AppButton {
                        text: "Sync Now"
                        symbol: "arrow.triangle.2.circlepath"
                        busy: root.google.isSyncing
                        busyText: "Syncing…"
                        enabled: !root.google.isSyncing
                        onClicked: settings.syncGoogleNow()
                    }
                    AppButton {
                        kind: "destructive"
                        text: "Disconnect Google Calendar"
                        onClicked: disconnectGoogleDialog.open()
                    }
                }
                ErrorRow { message: root.google.errorMessage }
            }
            SectionFooter {
                visible: settings.showsGoogleSection
                text: "Calendar events are read for display only and never leave your device. Assignments are exported to a dedicated \"Canvas Assignments\" calendar."
            }

            // 3. System calendar
            SectionHeader {
                text: "System Calendar"
                symbol: "calendar"
            }
            SectionCard {
                ColumnLayout {
                    visible: !root.systemCalendar.isConnected
                    spacing: 8
                    Layout.fillWidth: true
                    Label {
                        text: "Import your personal calendar events into the Calendar tab and export Canvas assignments to System Calendar."
                        font: Theme.captionText
                        color: Theme.secondaryText
                        wrapMode: Text.WordWrap
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                    }
                    RowButton {
                        text: "Connect System Calendar"
                        symbol: "calendar.badge.plus"
                        onClicked: settings.connectSystemCalendar()
                    }
                }
                ConnectedRow { visible: root.systemCalendar.isConnected }
                ValueRow {
                    visible: root.systemCalendar.isConnected && !isNaN(root.systemCalendar.lastSyncDate)
                    label: "Last sync"
                    value: RelativeDate.elapsedText(root.systemCalendar.lastSyncDate.getTime(), RelativeDate.now)
                }
                ValueRow {
                    visible: root.systemCalendar.isConnected && root.systemCalendar.syncedEventCount > 0
                    label: "Events synced"
                    value: String(root.systemCalendar.syncedEventCount)
                }
                RowButton {
                    objectName: "disconnectSystemCalendarButton"
                    visible: root.systemCalendar.isConnected
                    kind: "destructive"
                    text: "Disconnect System Calendar"
                    onClicked: disconnectSystemDialog.open()
                }
                ErrorRow { message: root.systemCalendar.errorMessage }
            }
            SectionFooter {
                text: "Events are read locally from a calendar folder on this computer. No data leaves your device. Assignments are exported to a dedicated \"Canvas Assignments\" calendar."
            }

            // 4. Notifications
            SectionHeader { text: "Notifications" }
            SectionCard {
                SwitchRow {
                    text: "Assignment reminders"
                    checked: settings.assignmentReminders
                    onSwitched: on => settings.assignmentReminders = on
                }
                SwitchRow {
                    text: "Grade updates"
                    checked: settings.gradeUpdates
                    onSwitched: on => settings.gradeUpdates = on
                }
            }

            // 5. Sync
            SectionHeader { text: "Sync" }
            SectionCard {
                ValueRow {
                    label: "Auto-sync interval"
                    value: settings.autoSyncInterval
                }
            }

            // 6. Data
            SectionHeader { text: "Data" }
            SectionCard {
                ValueRow {
                    label: "Cache size"
                    value: settings.storageSize
                }
                RowButton {
                    text: "Clear Cache & Re-sync"
                    enabled: !settings.isClearingCache
                    onClicked: clearCacheDialog.open()
                }
            }

            // 7. Support
            SectionHeader { text: "Support" }
            SectionCard {
                RowButton {
                    text: "Send Feedback"
                    onClicked: settings.sendFeedback()
                }
                RowButton {
                    text: "Privacy Policy"
                    onClicked: settings.openPrivacyPolicy()
                }
            }

            // 8. Account deletion
            SectionCard {
                Layout.topMargin: 18
                Layout.bottomMargin: 24
                RowButton {
                    objectName: "deleteAccountButton"
                    kind: "destructive"
                    text: "Delete Account"
                    enabled: !settings.isDeletingAccount
                    onClicked: deleteAccountDialog.open()
                }
                ErrorRow { message: settings.deleteAccountError }
            }
        }
    }

    ConfirmationDialog {
        id: clearCacheDialog
        objectName: "clearCacheDialog"
        texts: settings.clearCacheConfirmation
        onConfirmed: settings.clearCacheAndResync()
    }

    ConfirmationDialog {
        id: disconnectGoogleDialog
        objectName: "disconnectGoogleDialog"
        texts: settings.disconnectGoogleConfirmation
        onConfirmed: settings.disconnectGoogleCalendar()
    }

    ConfirmationDialog {
        id: disconnectSystemDialog
        objectName: "disconnectSystemCalendarDialog"
        texts: settings.disconnectSystemCalendarConfirmation
        onConfirmed: settings.disconnectSystemCalendar()
    }

    ConfirmationDialog {
        id: deleteAccountDialog
        objectName: "deleteAccountDialog"
        texts: settings.deleteAccountConfirmation
        onConfirmed: settings.deleteAccount()
    }
}
