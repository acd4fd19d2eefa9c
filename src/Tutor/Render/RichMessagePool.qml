// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Vemparisto.Ui
import Vemparisto.Tutor.Render

// Message pages kept ready for a list of rendered messages (PooledRichMessage borrows them). A new
// page costs a web view, often a renderer process, and the load and evaluation of its libraries:
// most of a new answer's wait, and a main-thread stall for every message scrolled into view. The
// pool keeps at least `spares` loaded pages ready (made once the list has been quiet for
// `refillDelay` and its pages have rendered, so making one never competes with a message being
// rendered), takes back the page of a message that leaves the list and keeps up to
// `idleLimit` of them, so scrolling reuses pages instead of making and destroying web views.
// Every page belongs to the pool and goes with it. The idle pages sit here, hidden.
Item {
    id: pool

    // The width the list gives its messages, so a spare lays out its page as it will be shown.
    property real messageWidth: 300
    property bool dark: Theme.isDark
    property int spares: 1
    property int idleLimit: 4
    property int refillDelay: 400
    // With no idle page free, a message gets a new page at once only if none was made in the last
    // `makeInterval` ms; otherwise it waits for a page given back or the next one made. A list that
    // lays out many messages at once (answers not yet rendered are laid out short, so many fit)
    // would otherwise make a web view for each, most destroyed again a moment later, each a
    // main-thread stall.
    property int makeInterval: 100

    readonly property int idleCount: _idle.length
    // Every page the pool made that still exists, borrowed or idle.
    readonly property int pageCount: _pages
    property var _idle: []
    property var _lent: []
    property int _pages: 0
    // Borrowers (PooledRichMessage) waiting for a page, oldest first.
    property var _waiting: []
    property real _lastMade: -1e9

    opacity: 0
    enabled: false

    // A page for a message showing `content`: an idle page that already shows it, else a loaded
    // idle page (the text is rendered into it), else one still loading, else a new page.
    function take(content) {
        _reclaim()
        let index = _idle.findIndex(page => page.content === content && page.showsContent)
        if (index < 0)
            index = _idle.findIndex(page => !page.loading)
        if (index < 0 && _idle.length > 0)
            index = 0
        let page
        if (index >= 0) {
            page = _idle[index]
            _idle = _idle.filter((_, i) => i !== index)
        } else {
            page = _make()
        }
        _lent = _lent.concat([page])
        refill.restart()
        return page
    }

    // A page for `borrower` (a PooledRichMessage), or null: the borrower's _adopt(page) is then
    // called once a page is free.
    function request(borrower) {
        _reclaim()
        if (_idle.length > 0 || Date.now() - _lastMade >= makeInterval)
            return take(borrower.content)
        _waiting = _waiting.concat([borrower])
        if (!makeForWaiting.running)
            makeForWaiting.start()
        return null
    }

    // A borrower that went before its page came.
    function cancel(borrower) {
        _waiting = _waiting.filter(waiting => waiting && waiting !== borrower)
    }

    function _nextWaiting() {
        _waiting = _waiting.filter(waiting => waiting)
        if (_waiting.length === 0)
            return null
        const next = _waiting[0]
        _waiting = _waiting.slice(1)
        return next
    }

    // A page whose message left the list: handed to a waiting borrower, else kept while there is
    // room, else destroyed.
    function give(page) {
        if (!page || _idle.indexOf(page) >= 0)
            return
        _lent = _lent.filter(lent => lent !== page)
        page.parent = pool
        page.x = 0
        page.y = 0
        page.width = Qt.binding(() => pool.messageWidth)
        const waiting = _nextWaiting()
        if (waiting) {
            _lent = _lent.concat([page])
            waiting._adopt(page)
            return
        }
        if (_idle.length >= idleLimit) {
            page.destroy()
            return
        }
        _idle = _idle.concat([page])
    }

    // A borrower that went without giving its page back leaves the page outside the scene; such
    // pages come back here before anything is lent again.
    function _reclaim() {
        const lost = _lent.filter(page => page && !page.parent)
        _lent = _lent.filter(page => page && page.parent)
        for (const page of lost) {
            page.content = page.content
            page.opacity = 1
            give(page)
        }
    }

    function _make() {
        _lastMade = Date.now()
        const page = pageComponent.createObject(pool)
        _pages += 1
        return page
    }

    Component {
        id: pageComponent
        SizedRichMessage {
            dark: pool.dark
            width: pool.messageWidth
            // Hidden while idle: the engine draws no frames for it and the scene graph uploads
            // none of its pictures (a returned page may be thousands of pixels tall).
            visible: parent !== pool
            Component.onDestruction: if (pool) pool._pages -= 1
        }
    }

    Timer {
        id: refill
        // Times the refill waited for lent pages still rendering; a page that never finishes does
        // not hold the spares back for long.
        property int waits: 0
        interval: pool.refillDelay
        onTriggered: {
            pool._reclaim()
            if (waits < 10 && pool._lent.some(page => page && !page.showsContent)) {
                waits += 1
                restart()
                return
            }
            waits = 0
            if (pool._idle.length < pool.spares)
                pool._idle = pool._idle.concat([pool._make()])
            if (pool._idle.length < pool.spares)
                restart()
        }
    }

    Timer {
        id: makeForWaiting
        interval: pool.makeInterval
        repeat: true
        onTriggered: {
            const waiting = pool._nextWaiting()
            if (!waiting) {
                stop()
                return
            }
            const page = pool._make()
            pool._lent = pool._lent.concat([page])
            waiting._adopt(page)
        }
    }

    Component.onCompleted: refill.start()
}
