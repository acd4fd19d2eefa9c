// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Vemparisto
import Vemparisto.CanvasAuth
import Vemparisto.Annotator

// The menu bar. Its commands reach the main window only through app-wide notifications; the
// rules for what shows live in AppCommands.
MenuBar {
    id: bar
    required property AppCommands commands
    required property CanvasAuthManager authManager
    signal checkForUpdatesRequested()

    // A menu with `shown: false` is left out of the bar (the Account menu while signed out).
    delegate: MenuBarItem {
        id: barItem
        visible: !barItem.menu || barItem.menu.shown === undefined || barItem.menu.shown
        width: visible ? implicitWidth : 0
    }

    MenuBarEscape {
        bar: bar
    }

    Menu {
        title: "Vemparisto"
        MenuItem {
            text: "Check for Updates..."
            onTriggered: bar.checkForUpdatesRequested()
        }
        MenuSeparator {}
        MenuItem {
            text: "Quit Vemparisto"
            onTriggered: Qt.quit()
        }
    }

    // The tabs in the sidebar's order; they lead somewhere only while the main window is shown.
    Menu {
        title: "Navigate"
        enabled: bar.commands.navigationEnabled
        MenuItem { text: "Assignments"; onTriggered: bar.commands.navigate(0) }
        MenuItem { text: "Calendar"; onTriggered: bar.commands.navigate(1) }
        MenuItem { text: "Course Material"; onTriggered: bar.commands.navigate(2) }
        MenuItem { text: "AI Study Tools"; onTriggered: bar.commands.navigate(3) }
        MenuItem { text: "History"; onTriggered: bar.commands.navigate(4) }
        MenuItem { text: "Analytics"; onTriggered: bar.commands.navigate(5) }
        MenuItem { text: "Settings"; onTriggered: bar.commands.navigate(6) }
    }

    // Hidden items take no room: a menu lays its items out by their heights.
    Menu {
        title: "Account"
        property bool shown: bar.commands.accountMenuShown
        MenuItem {
            text: "Sync Data"
            visible: bar.commands.syncDataEnabled
            enabled: visible
            height: visible ? implicitHeight : 0
            onTriggered: bar.commands.syncData()
        }
        MenuItem {
            text: "Sync to Google Calendar"
            visible: bar.commands.syncGoogleCalendarEnabled
            enabled: visible
            height: visible ? implicitHeight : 0
            onTriggered: bar.commands.syncGoogleCalendar()
        }
        MenuSeparator {
            visible: bar.commands.canvasGroupVisible
            height: visible ? implicitHeight : 0
        }
        MenuItem {
            text: "Disconnect Canvas"
            visible: bar.commands.canvasGroupVisible
            enabled: visible
            height: visible ? implicitHeight : 0
            onTriggered: bar.commands.disconnectCanvas(bar.authManager)
        }
        MenuSeparator {
            visible: bar.commands.signOutGroupVisible
            height: visible ? implicitHeight : 0
        }
        MenuItem {
            text: "Sign Out of Vemparisto"
            visible: bar.commands.signOutGroupVisible
            enabled: visible
            height: visible ? implicitHeight : 0
            onTriggered: bar.commands.signOut(bar.authManager)
        }
    }

    // The annotator is a window of its own beside the main window; it needs the signed-in account.
    Menu {
        title: "Tools"
        enabled: bar.commands.navigationEnabled
        MenuItem {
            objectName: "pdfAnnotatorMenuItem"
            text: "PDF Annotator"
            onTriggered: PDFAnnotator.open()
        }
    }

    Menu {
        title: "Help"
        MenuItem {
            text: "Send Feedback..."
            onTriggered: bar.commands.sendFeedback()
        }
        MenuItem {
            text: "Privacy Policy"
            onTriggered: bar.commands.openPrivacyPolicy()
        }
    }

    // What the feedback mail, the privacy page or a link of the window could not open: the menu
    // bar is there in every state of the window.
    OpenProblemDialog {}
}
