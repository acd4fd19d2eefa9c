// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The in-page find bar: Ctrl+F in a message opens it, Escape closes it. The keys reach only the
// message that has the keyboard focus. Matches are highlighted inside #content only; the bar is the
// same dark bar in both palettes.
window.vpFind = (function () {
    'use strict';

    var matches = [];
    var current = -1;
    // The current match's middle in the page (-1 without one), and a count of the times a match
    // was shown, so showing the same match again is reported too.
    var shown = { top: -1, step: 0 };
    // Where the bar sits in the view: the top of the part of the message the list shows.
    var barTop = 0;

    function bar() { return document.getElementById('vp-find-bar'); }
    function input() { return document.getElementById('vp-find-input'); }
    function counter() { return document.getElementById('vp-find-count'); }

    function styled(tag, id, style) {
        var element = document.createElement(tag);
        if (id)
            element.id = id;
        Object.assign(element.style, style);
        return element;
    }

    function clearHighlights() {
        document.querySelectorAll('.vp-hl').forEach(function (span) {
            var parent = span.parentNode;
            parent.replaceChild(document.createTextNode(span.textContent), span);
            parent.normalize();
        });
        matches = [];
        current = -1;
        shown = { top: -1, step: shown.step };
    }

    function showCurrent() {
        matches.forEach(function (span, index) {
            span.style.background = index === current ? '#f97316' : '#facc15';
            span.style.color = '#000';
        });
        counter().textContent = (current + 1) + '/' + matches.length;
        // The view around the page brings the match into sight: a long message's page shows only
        // the part of it the list shows, so the page itself does not scroll to it.
        var box = matches[current].getBoundingClientRect();
        shown = { top: Math.round(box.top + box.height / 2 + window.scrollY), step: shown.step + 1 };
        report();
    }

    function report() {
        if (window.vpReport)
            window.vpReport();
    }

    function search() {
        clearHighlights();
        var term = input().value.trim().toLowerCase();
        if (!term) {
            counter().textContent = '';
            return;
        }
        var content = document.getElementById('content');
        var walker = document.createTreeWalker(content, NodeFilter.SHOW_TEXT);
        var nodes = [];
        while (walker.nextNode())
            nodes.push(walker.currentNode);
        nodes.forEach(function (node) {
            var value = node.nodeValue;
            var lower = value.toLowerCase();
            var at = lower.indexOf(term);
            if (at < 0)
                return;
            var fragment = document.createDocumentFragment();
            var from = 0;
            while (at >= 0) {
                fragment.appendChild(document.createTextNode(value.slice(from, at)));
                var span = styled('span', null, {
                    background: '#facc15', color: '#000', borderRadius: '2px', padding: '0 1px'
                });
                span.className = 'vp-hl';
                span.textContent = value.slice(at, at + term.length);
                fragment.appendChild(span);
                from = at + term.length;
                at = lower.indexOf(term, from);
            }
            fragment.appendChild(document.createTextNode(value.slice(from)));
            node.parentNode.replaceChild(fragment, node);
        });
        matches = Array.prototype.slice.call(document.querySelectorAll('.vp-hl'));
        if (matches.length === 0) {
            counter().textContent = 'No results';
            report();
            return;
        }
        current = 0;
        showCurrent();
    }

    function step(by) {
        if (matches.length === 0)
            return;
        current = (current + by + matches.length) % matches.length;
        showCurrent();
    }

    function hide() {
        clearHighlights();
        bar().style.display = 'none';
        document.body.style.paddingTop = '0';
    }

    function button(label, style, action) {
        var element = styled('button', null, style);
        element.textContent = label;
        element.addEventListener('click', action);
        return element;
    }

    function build() {
        var root = styled('div', 'vp-find-bar', {
            position: 'fixed', top: barTop + 'px', left: '0', right: '0', zIndex: '99999',
            display: 'flex', alignItems: 'center', gap: '6px', padding: '6px 10px',
            background: 'rgba(40,40,40,0.95)', backdropFilter: 'blur(10px)',
            borderBottom: '1px solid rgba(255,255,255,0.1)',
            fontFamily: '-apple-system, system-ui, sans-serif', fontSize: '12px'
        });
        var field = styled('input', 'vp-find-input', {
            flex: '1', padding: '4px 8px', borderRadius: '4px', border: '1px solid rgba(255,255,255,0.2)',
            background: 'rgba(255,255,255,0.1)', color: '#fff', outline: 'none', fontSize: '12px',
            fontFamily: 'inherit'
        });
        field.type = 'text';
        field.placeholder = 'Find in page\u2026';
        field.addEventListener('input', search);
        field.addEventListener('keydown', function (event) {
            if (event.key === 'Enter') {
                event.preventDefault();
                step(event.shiftKey ? -1 : 1);
            } else if (event.key === 'Escape') {
                event.preventDefault();
                hide();
            }
        });
        var count = styled('span', 'vp-find-count', {
            color: 'rgba(255,255,255,0.6)', fontSize: '11px', minWidth: '50px', textAlign: 'center'
        });
        var arrow = {
            background: 'none', border: '1px solid rgba(255,255,255,0.2)', borderRadius: '4px',
            color: '#fff', padding: '2px 6px', cursor: 'pointer', fontSize: '10px'
        };
        root.appendChild(field);
        root.appendChild(count);
        root.appendChild(button('\u25b2', arrow, function () { step(-1); }));
        root.appendChild(button('\u25bc', arrow, function () { step(1); }));
        root.appendChild(button('\u2715', {
            background: 'none', border: 'none', color: 'rgba(255,255,255,0.6)', fontSize: '14px',
            padding: '0 4px', cursor: 'pointer'
        }, hide));
        document.body.insertBefore(root, document.body.firstChild);
        document.body.style.paddingTop = '36px';
        field.focus();
    }

    function open() {
        var existing = bar();
        if (existing) {
            existing.style.display = 'flex';
            document.body.style.paddingTop = '36px';
            input().focus();
            input().select();
            return;
        }
        build();
    }

    function isOpen() {
        var existing = bar();
        return !!existing && existing.style.display !== 'none';
    }

    function place(top) {
        barTop = top;
        var existing = bar();
        if (existing)
            existing.style.top = top + 'px';
    }

    function close() {
        var existing = bar();
        if (existing && existing.style.display !== 'none')
            hide();
    }

    document.addEventListener('keydown', function (event) {
        if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'f') {
            event.preventDefault();
            open();
        } else if (event.key === 'Escape') {
            close();
        }
    });

    // The message was replaced: an open bar searches the new text, a closed one forgets its matches.
    function refresh() {
        var existing = bar();
        if (existing && existing.style.display !== 'none')
            search();
        else {
            matches = [];
            current = -1;
        }
    }

    return {
        open: open, close: close, refresh: refresh, place: place, isOpen: isOpen,
        matchTop: function () { return shown.top; },
        step: function () { return shown.step; }
    };
})();
