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
    readonly property var webView: viewLoader.item

    function goBack() { if (viewLoader.item) viewLoader.item.goBack() }
    function goForward() { if (viewLoader.item) viewLoader.item.goForward() }

    CanvasBrowserController {
        id: browserController
        session: browser.session
        authManager: browser.authManager
        onLoadRequested: (address) => { if (viewLoader.item) viewLoader.item.url = address }
        onScriptRequested: (script, purpose) => {
            if (!viewLoader.item)
                return
            viewLoader.item.runJavaScript(script, WebEngineScript.ApplicationWorld,
                                          (result) => browserController.scriptFinished(purpose, result))
        }
    }

    // A web view takes its profile when it is made; one made before the study profile is known
    // would browse (and sign in) on the default profile, apart from the hidden pages and downloads.
    // When the school changes, a new view is made on the new school's profile.
    Loader {
        id: viewLoader
        anchors.fill: parent
        readonly property var wantedProfile: browserController.profile
        active: false
        onWantedProfileChanged: {
            active = false
            active = wantedProfile !== null
        }
        Component.onCompleted: active = wantedProfile !== null
        sourceComponent: view
    }

    Component {
        id: view

        WebEngineView {
            id: webEngineView
            profile: viewLoader.wantedProfile
            webChannel: browserController.channel
            webChannelWorld: WebEngineScript.ApplicationWorld

            onLoadingChanged: (info) => browserController.loadingChanged(info.status, info.url, webEngineView.title,
                                                                         info.errorDomain)
            onUrlChanged: browserController.viewAddressChanged(webEngineView.url)
            onCanGoBackChanged: browserController.historyChanged(webEngineView.canGoBack, webEngineView.canGoForward)
            onCanGoForwardChanged: browserController.historyChanged(webEngineView.canGoBack, webEngineView.canGoForward)

            Component.onCompleted: {
                const view = webEngineView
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
}
