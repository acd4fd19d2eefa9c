// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Calendar
import Vemparisto.Ui

// The Calendar tab: the month grid with the selected day beside it, the next fourteen days
// below, the "Sync Calendar" menu and, under it, what did not work at the last sync. The window makes it each time the tab is shown and hands
// it the dashboard hub; the calendar managers are the shared ones unless others are given.
ScrollView {
    id: root
    // The dashboard hub (DashboardViewModel).
    property alias hub: tab.hub
    property alias googleCalendarManager: tab.googleCalendarManager
    property alias appleCalendarManager: tab.appleCalendarManager
    readonly property alias controller: tab

    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AsNeeded

    CalendarTabController {
        id: tab
    }

    Component.onCompleted: tab.appeared()

    ColumnLayout {
        width: root.availableWidth
        spacing: 24

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 16
            Text {
                text: qsTr("Calendar")
                textFormat: Text.PlainText
                font: Theme.pageTitle
                color: Theme.primaryText
            }
            Item { Layout.fillWidth: true }
            CalendarSyncButton {
                controller: tab
            }
        }

        CalendarSyncStatusView {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: -12
            rows: tab.syncStatusRows
            onRetryRequested: action => tab.triggerMenuAction(action)
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.minimumWidth: 620
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 24

            CalendarGridView {
                id: grid
                Layout.fillWidth: true
                Layout.minimumWidth: 300
                Layout.preferredWidth: 10
                Layout.alignment: Qt.AlignTop
                viewModel: tab.viewModel
            }

            DayDetailPanel {
                Layout.fillWidth: true
                Layout.minimumWidth: 280
                Layout.preferredWidth: 10
                // As tall as the grid; a long day scrolls inside.
                Layout.preferredHeight: grid.implicitHeight
                Layout.alignment: Qt.AlignTop
                day: tab.dayPanel
                onStudyRequested: (assignmentId, courseName) => tab.openStudySession(assignmentId, courseName)
            }
        }

        UpcomingOverviewSection {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            cards: tab.upcomingCards
            onStudyRequested: (assignmentId, courseName) => tab.openStudySession(assignmentId, courseName)
        }
    }

    // The tab's alert: a title, the message and "OK".
    Popup {
        id: alert
        objectName: "calendarAlert"
        modal: true
        width: Math.min(420, root.width - 40)
        x: Math.round((root.width - width) / 2)
        y: Math.round((root.height - height) / 3)
        padding: 20
        visible: tab.alertShown
        closePolicy: Popup.CloseOnEscape
        onClosed: tab.dismissAlert()
        Overlay.modal: Backdrop {}
        background: Rectangle {
            radius: 12
            color: Theme.cardBackground
            border.width: 1
            border.color: Theme.separatorLine
        }

        contentItem: ColumnLayout {
            spacing: 12
            Text {
                objectName: "alertTitle"
                Layout.fillWidth: true
                text: tab.alertTitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.headlineSize + 1
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
            Text {
                objectName: "alertMessage"
                Layout.fillWidth: true
                text: tab.alertMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.bodySize
                color: Theme.secondaryText
            }
            AbstractButton {
                id: okButton
                objectName: "alertOkButton"
                Layout.alignment: Qt.AlignRight
                implicitWidth: Math.max(72, okLabel.implicitWidth + 28)
                implicitHeight: okLabel.implicitHeight + 12
                background: Rectangle {
                    radius: 6
                    color: okButton.pressed ? Qt.darker(Theme.accent, 1.15) : Theme.accent
                }
                contentItem: Text {
                    id: okLabel
                    text: qsTr("OK")
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Theme.bodySize
                    font.weight: Font.Medium
                    // On the accent fill in both appearances.
                    color: "white"
                }
                onClicked: alert.close()
            }
        }
    }
}
