// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtWebEngine
import Vemparisto.CanvasAuth

// The embedded sign-in browser: a web view on a new off-the-record profile, driven by its
// controller, which opens the school's login page and captures the session.
Item {
    id: browser

    // The school's Canvas address (without "/login"); only the first value counts.
    property string canvasURL
    readonly property alias controller: browserController
    readonly property alias view: webView

    signal loginSucceeded(string token)
    signal loginFailed(string message)

    SignInBrowserController {
        id: browserController
        canvasURL: browser.canvasURL
        onLoadRequested: (address) => webView.url = address
        onScriptRequested: (script) => webView.runJavaScript(script, function(result) {
            browserController.csrfScriptAnswered(result)
        })
        onLoginSucceeded: (token) => browser.loginSucceeded(token)
        onLoginFailed: (message) => browser.loginFailed(message)
    }

    WebEngineView {
        id: webView
        anchors.fill: parent
        profile: browserController.profile
        onLoadingChanged: (info) => browserController.loadingChanged(info.url, info.status, info.errorDomain,
                                                                     info.errorCode, info.errorString)
    }

    Component.onCompleted: browserController.start()
}
