// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Vemparisto.Tutor.Render

// A SizedRichMessage borrowed from `pool` for as long as this item lives, so a message new to a
// list renders into a page that is already loaded (without a pool it makes its own page). When the
// pool has none free, the item waits for one at its initial height. Until
// the borrowed page has rendered this item's content, the page stays hidden and the item keeps
// `initialHeight`: an earlier message's text never shows here.
Item {
    id: holder

    property RichMessagePool pool: null
    property string content
    property real initialHeight: 40
    readonly property Item message: _message
    readonly property bool loading: !_current || !_message || _message.loading

    // Each time the page has its height for this item's content.
    signal heightMeasured(real height)

    property Item _message: null
    property bool _current: false

    implicitHeight: _current && _message ? _message.measuredHeight : initialHeight

    function _measured(height) {
        _current = true
        heightMeasured(height)
    }

    onWidthChanged: if (pool && width > 0) pool.messageWidth = width

    Component {
        id: ownPage
        SizedRichMessage {}
    }

    // Takes `page` for this item: shown once it has rendered this item's content.
    function _adopt(page) {
        page.parent = holder
        page.width = Qt.binding(() => holder.width)
        page.opacity = Qt.binding(() => holder._current ? 1 : 0)
        page.heightMeasured.connect(holder, _measured)
        _message = page
        _current = page.content === content && page.showsContent
        page.content = Qt.binding(() => holder.content)
        if (_current)
            _measured(page.measuredHeight)
    }

    Component.onCompleted: {
        // The pool may have no page free this moment; it then hands one over later.
        const page = pool ? pool.request(holder) : ownPage.createObject(holder)
        if (page)
            _adopt(page)
    }

    Component.onDestruction: {
        if (pool)
            pool.cancel(holder)
        if (!_message)
            return
        _message.heightMeasured.disconnect(holder, _measured)
        _message.content = _message.content
        _message.opacity = 1
        if (pool)
            pool.give(_message)
    }
}
