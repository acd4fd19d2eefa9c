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
    // The page shows `content` in the current palette: loaded, and no update is on its way.
    readonly property bool showsContent: _loaded && _renderedGeneration === _generation
                                         && _pageContent === content && _pageDark === dark

    implicitHeight: measuredHeight

    // After each load and each change of the page's size, with the page's new height.
    signal heightMeasured(real height)

    property bool _completed: false
    // Counts loads and in-page updates, so that an answer about a page or text that has since been
    // replaced is dropped.
    property int _generation: 0
    // The generation the page shows; heights the page reports before then belong to an older text.
    property int _renderedGeneration: -1
    property bool _loaded: false
    // What the page shows, or will show once its load or update is through.
    property string _pageContent
    property bool _pageDark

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
        if (_renderedGeneration !== _generation)
            return
        const reported = /^vp-height:(\d+)$/.exec(view.title)
        if (reported)
            _setHeight(Number(reported[1]))
    }

    function load() {
        _generation += 1
        _loaded = false
        _pageContent = page.content
        _pageDark = page.dark
        page.expectLoad()
        view.loadHtml(page.html, page.baseUrl)
    }

    // A new text for a loaded page goes into that page: no navigation, and the page's libraries
    // are not loaded and compiled again.
    function update() {
        _generation += 1
        const generation = _generation
        _pageContent = page.content
        view.runJavaScript(page.updateScript(), function (result) {
            if (generation !== root._generation)
                return
            if (typeof result !== "number") {
                // The page lost its renderer script; a fresh page brings it back.
                root.load()
                return
            }
            root._renderedGeneration = generation
            root._setHeight(result)
        })
    }

    function _refresh() {
        if (page.dark !== _pageDark)
            load()
        // A page still loading takes the newest text when its load is through.
        else if (_loaded && page.content !== _pageContent)
            update()
    }

    RichMessagePage {
        id: page
        content: root.content
        dark: root.dark
        onHtmlChanged: if (root._completed) root._refresh()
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
            if (page.content !== root._pageContent) {
                root.update()
                return
            }
            root._renderedGeneration = root._generation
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
