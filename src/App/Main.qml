// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import Vemparisto
import Vemparisto.Backend
import Vemparisto.CanvasAuth
import Vemparisto.Ui

// The one window. Its root gate: the account sign-in until the student has an account session,
// then the Canvas sign-in until Canvas is connected, then the main window.
ApplicationWindow {
    id: appWindow
    title: "Vemparisto"
    width: 1200
    height: 800
    minimumWidth: 900
    minimumHeight: 600
    visible: true
    color: Theme.windowBackground

    // Size, position and maximised state come back from the last launch.
    WindowGeometry {
        window: appWindow
    }

    AccountHistory {}

    // Restores the stored Canvas session when made (unless --uitesting).
    CanvasAuthManager {
        id: canvasSession
    }

    AppCommands {
        id: commands
        accountSignedIn: AuthService.isAuthenticated
        canvasConnected: canvasSession.isAuthenticated
    }

    menuBar: AppMenuBar {
        commands: commands
        authManager: canvasSession
        onCheckForUpdatesRequested: updateDialog.openAndCheck()
    }

    AppShortcuts {
        commands: commands
    }

    Loader {
        anchors.fill: parent
        sourceComponent: {
            switch (RootGate.screen(AuthService.isAuthenticated, canvasSession.isAuthenticated)) {
            case RootGate.AccountSignIn: return accountSignIn
            case RootGate.CanvasSignIn: return canvasSignIn
            default: return dashboard
            }
        }
    }

    UpdateDialog {
        id: updateDialog
        objectName: "updateDialog"
        commands: commands
    }

    // Above every screen: the gate may swap the screen that asked.
    SessionEndDialog {}
    NoticeDialog {
        objectName: "dataRemovalNotice"
        notice: DataRemovalNotice
    }
    NoticeDialog {
        objectName: "startNotice"
        notice: StartNotice
    }

    Component {
        id: accountSignIn
        AppAuthView {}
    }

    Component {
        id: canvasSignIn
        LoginView {
            authManager: canvasSession
        }
    }

    Component {
        id: dashboard
        DashboardView {
            authManager: canvasSession
        }
    }
}
