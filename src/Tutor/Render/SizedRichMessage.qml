// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import QtWebEngine
import Vemparisto.Ui
import Vemparisto.Tutor.Render

// One AI-written message (Markdown with math) sized to its content. Place it with a width; its
// implicit height follows the rendered page. The page's background is transparent, so the bubble
// behind it shows through.
//
// Inside a list (any Flickable) the web view is no taller than the part of the message the list
// can show, plus a margin above and below: the scene graph clears and uploads a picture as large
// as the view for every frame the page draws, and a long answer's page is many screens tall. The
// page is scrolled to the top of that window and the view sits at the page's reported scroll
// position, so the text stays where the list puts it; the item keeps the page's full height.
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
    // Where the web view's window starts in the message, and how tall it is.
    readonly property real windowTop: view.y
    readonly property real windowHeight: view.height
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
    // The list whose visible part decides the window, and the tallest the window may be (kept
    // while the message moves between lists, so a page handed on is never drawn whole).
    property Item _list: null
    property real _windowLimit: Infinity
    // The scroll position last asked of the page.
    property real _askedTop: 0
    // The find bar's state as the page reports it: open, and the current match's place.
    property bool _findOpen: false
    property string _findMatch
    property real _findBarTop: 0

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

    // The title carries "vp-height:<px>", and while the find bar is open ":find:<match middle>:<n>".
    function _takeReportedHeight() {
        if (_renderedGeneration !== _generation)
            return
        const reported = /^vp-height:(\d+)(?::find:(-?\d+):(\d+))?$/.exec(view.title)
        if (!reported)
            return
        _setHeight(Number(reported[1]))
        const open = reported[2] !== undefined
        if (open !== _findOpen) {
            _findOpen = open
            _findBarTop = -1
        }
        const match = open ? reported[2] + ":" + reported[3] : ""
        if (match !== _findMatch) {
            _findMatch = match
            if (open && Number(reported[2]) >= 0)
                _showFindMatch(Number(reported[2]))
        }
        _placeWindow()
    }

    function _isAncestor(item) {
        for (let p = parent; p; p = p.parent) {
            if (p === item)
                return true
        }
        return false
    }

    function _findList() {
        for (let p = parent; p; p = p.parent) {
            if (p.contentY !== undefined && p.flickableDirection !== undefined)
                return p
        }
        return null
    }

    // The part of the message the list shows, in the message's coordinates.
    function _visibleSpan() {
        if (!_list || !_isAncestor(_list))
            _list = _findList()
        if (!_list)
            return null
        const top = _list.mapToItem(root, 0, 0).y
        return { top: top, bottom: top + _list.height }
    }

    // Moves the window when the visible part comes near its edge (MessageWindow.top).
    function _placeWindow() {
        const span = _visibleSpan()
        if (span)
            _windowLimit = Math.max(2 * _list.height, 400)
        if (!_loaded || !span)
            return
        const top = MessageWindow.top(measuredHeight, Math.min(measuredHeight, _windowLimit), span.top, span.bottom,
                                      _askedTop)
        if (top < 0)
            return
        if (top !== _askedTop || Math.abs(view.scrollPosition.y - top) >= 1) {
            _askedTop = top
            view.runJavaScript("window.scrollTo(0, " + top + ")")
        }
        // An open find bar stays at the top of the part the list shows.
        if (_findOpen) {
            // Against the scroll asked for: the view moves there once the page has scrolled.
            const barTop = Math.round(Math.max(0, Math.min(span.top - _askedTop, view.height - 40)))
            if (barTop !== _findBarTop) {
                _findBarTop = barTop
                view.runJavaScript("window.vpFind && window.vpFind.place(" + barTop + ")")
            }
        }
    }

    // Scrolls the list so that the find bar's current match (its middle, in the page) is in the middle
    // of what the list shows.
    function _showFindMatch(matchTop) {
        const span = _visibleSpan()
        if (!span)
            return
        const list = _list
        const wanted = list.contentY + matchTop - (span.top + span.bottom) / 2
        const lowest = list.originY - list.topMargin
        const highest = Math.max(lowest, list.originY + list.contentHeight + list.bottomMargin - list.height)
        list.contentY = Math.max(lowest, Math.min(highest, wanted))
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
        width: parent.width
        height: Math.min(root.measuredHeight, root._windowLimit)
        y: Math.max(0, Math.min(scrollPosition.y, root.measuredHeight - height))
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
            root._askedTop = 0
            // The height the page last reported is already here; the evaluation confirms it.
            root._takeReportedHeight()
            root.measure()
            root._placeWindow()
        }
        // Late font loads and a new width change the page's size after the load; the page reports
        // its new height in its title.
        onContentsSizeChanged: root.measure()
        onTitleChanged: if (root._loaded) root._takeReportedHeight()
        onHeightChanged: Qt.callLater(root._placeWindow)
    }

    onMeasuredHeightChanged: _placeWindow()
    onParentChanged: _placeWindow()

    Connections {
        target: root._list
        function onContentYChanged() { root._placeWindow() }
        function onHeightChanged() { root._placeWindow() }
        function onOriginYChanged() { root._placeWindow() }
        function onContentHeightChanged() { root._placeWindow() }
    }

    WheelToList {
        anchors.fill: parent
    }

    Component.onCompleted: {
        _completed = true
        load()
    }
}
