// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtWebEngine
import Vemparisto.Ui
import Vemparisto.Tutor.Render

// One AI-written message (Markdown with math) sized to its content. Place it with a width; its
// implicit height follows the rendered page. The page's background is transparent, so the bubble
// behind it shows through.
Item {
    id: root

    property string content
    // The message's role; carried for callers, the page does not depend on it.
    property int role: 0
    property real initialHeight: 40
    property real measuredHeight: initialHeight
    property bool dark: Theme.isDark
    readonly property alias loading: view.loading
    readonly property alias webView: view

    implicitHeight: measuredHeight

    // After each load and each change of the page's size, with the page's new height.
    signal heightMeasured(real height)

    property bool _completed: false
    // Counts loads, so that an answer from a page that has since been replaced is dropped.
    property int _generation: 0
    property bool _loaded: false

    function measure() {
        if (!_loaded)
            return
        const generation = _generation
        view.runJavaScript("document.body ? document.body.scrollHeight : null", function (result) {
            if (typeof result !== "number" || generation !== root._generation)
                return
            root._setHeight(result)
        })
    }

    function _setHeight(pixels) {
        measuredHeight = Math.max(20, pixels)
        heightMeasured(measuredHeight)
    }

    function _takeReportedHeight() {
        const reported = /^vp-height:(\d+)$/.exec(view.title)
        if (reported)
            _setHeight(Number(reported[1]))
    }

    function load() {
        _generation += 1
        _loaded = false
        page.expectLoad()
        view.loadHtml(page.html, page.baseUrl)
    }

    RichMessagePage {
        id: page
        content: root.content
        dark: root.dark
        onHtmlChanged: if (root._completed) root.load()
    }

    WebEngineView {
        id: view
        anchors.fill: parent
        profile: RichMessageProfile.profile
        backgroundColor: "transparent"
        settings.javascriptCanOpenWindows: false
        settings.javascriptCanAccessClipboard: false
        settings.localContentCanAccessRemoteUrls: false
        settings.localContentCanAccessFileUrls: false
        settings.pluginsEnabled: false
        settings.errorPageEnabled: false
        settings.showScrollBars: false

        onNavigationRequested: request => page.decide(request)
        onNewWindowRequested: request => page.openLink(request.requestedUrl)
        onLoadingChanged: loadRequest => {
            if (loadRequest.status !== WebEngineView.LoadSucceededStatus)
                return
            root._loaded = true
            // The height the page last reported is already here; the evaluation confirms it.
            root._takeReportedHeight()
            root.measure()
        }
        // Late font loads and a new width change the page's size after the load; the page reports
        // its new height in its title.
        onContentsSizeChanged: root.measure()
        onTitleChanged: if (root._loaded) root._takeReportedHeight()
    }

    WheelToList {
        anchors.fill: parent
    }

    Component.onCompleted: {
        _completed = true
        load()
    }
}
