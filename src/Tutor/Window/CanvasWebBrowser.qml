// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtWebEngine
import Vemparisto.CanvasAuth
import Vemparisto.Tutor.Window

// The live Canvas page of a study session, on the tutor's study profile. The controller holds the
// rules; this view loads what it asks, reports its loads and runs the page scripts in the
// application's own script world.
Item {
    id: browser
    required property StudySessionViewModel session
    property CanvasAuthManager authManager: null
    readonly property alias controller: browserController
    readonly property alias webView: view

    function goBack() { view.goBack() }
    function goForward() { view.goForward() }

    CanvasBrowserController {
        id: browserController
        session: browser.session
        authManager: browser.authManager
        onLoadRequested: (address) => view.url = address
        onScriptRequested: (script, purpose) => {
            view.runJavaScript(script, WebEngineScript.ApplicationWorld,
                               (result) => browserController.scriptFinished(purpose, result))
        }
    }

    WebEngineView {
        id: view
        anchors.fill: parent
        profile: browserController.profile
        webChannel: browserController.channel
        webChannelWorld: WebEngineScript.ApplicationWorld

        onLoadingChanged: (info) => browserController.loadingChanged(info.status, info.url, view.title)
        onUrlChanged: browserController.viewAddressChanged(view.url)
        onCanGoBackChanged: browserController.historyChanged(view.canGoBack, view.canGoForward)
        onCanGoForwardChanged: browserController.historyChanged(view.canGoBack, view.canGoForward)

        Component.onCompleted: {
            let observer = WebEngine.script()
            observer.name = "canvasOverlayObserver"
            observer.sourceCode = browserController.overlayObserverScript
            observer.injectionPoint = WebEngineScript.DocumentReady
            observer.worldId = WebEngineScript.ApplicationWorld
            observer.runsOnSubFrames = false
            view.userScripts.insert(observer)
            browserController.viewReady(view.url)
        }
    }
}
