import QtQuick
import QtQuick.Controls
import Vemparisto.Backend
import Vemparisto.CanvasAuth
import Vemparisto.Ui

// The one window. Its root gate: the account sign-in until the student has an account session,
// then the Canvas sign-in until Canvas is connected, then the main window.
ApplicationWindow {
    id: window
    title: "Vemparisto"
    width: 1200
    height: 800
    minimumWidth: 900
    minimumHeight: 600
    visible: true
    color: Theme.windowBackground

    // Restores the stored Canvas session when made (unless --uitesting).
    CanvasAuthManager {
        id: canvasSession
    }

    Loader {
        anchors.fill: parent
        sourceComponent: !AuthService.isAuthenticated ? accountSignIn
                       : canvasSession.isAuthenticated ? mainWindow : canvasSignIn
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
        id: mainWindow
        MainWindow {
            authManager: canvasSession
        }
    }
}
