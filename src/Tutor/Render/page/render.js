// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// window.vpRender(text) renders a message into #content: Markdown by marked, its HTML cleaned by
// DOMPurify, then the math spans by KaTeX. Math is lifted out before the Markdown pass so that
// underscores and asterisks inside formulas stay formula text. The first load renders the message
// carried as JSON in #raw-content; a later message for the same page comes through the same entry,
// so the libraries are not loaded and compiled again. Returns the page's new height.
(function () {
    'use strict';

    if (typeof marked === 'undefined' || typeof DOMPurify === 'undefined' || typeof katex === 'undefined')
        return;

    function escapeText(value) {
        return value.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    }

    // HTML written in the message is shown as the characters it is, never as markup.
    marked.use({ breaks: true, gfm: true, renderer: { html: function (html) { return escapeText(html); } } });

    function toHtml(text) {
        // Code is shielded from math recognition: a "$" in a shell line is not a formula.
        var code = [];
        function shield(pattern) {
            text = text.replace(pattern, function (match) {
                code.push(match);
                return '\u0000CODE' + (code.length - 1) + '\u0000';
            });
        }
        shield(/^ {0,3}(`{3,}|~{3,})[^\n]*(?:\n[\s\S]*?)??(?:\n {0,3}\1[`~]*[ \t]*(?=\n|$)|$(?![\s\S]))/gm);
        shield(/(`+)(?!`)[\s\S]*?[^`]\1(?!`)/g);

        var blocks = [];
        function protect(pattern, display) {
            text = text.replace(pattern, function (match, inner) {
                blocks.push({ tex: inner.trim(), display: display });
                return '%%MATH_BLOCK_' + (blocks.length - 1) + '%%';
            });
        }
        protect(/\$\$([\s\S]*?)\$\$/g, true);
        protect(/\\\[([\s\S]*?)\\\]/g, true);
        protect(/\\\(([\s\S]*?)\\\)/g, false);
        protect(/(?<!\$|\\)\$(?!\$)([^$\n]+?)\$(?!\$)/g, false);

        text = text.replace(/\u0000CODE(\d+)\u0000/g, function (match, index) { return code[Number(index)]; });

        // No page styles, forms or frames from the message; links only to web and mail addresses
        // (the app opens them outside, the page itself never navigates).
        var html = DOMPurify.sanitize(marked.parse(text), {
            FORBID_TAGS: ['style', 'form', 'iframe', 'frame', 'object', 'embed', 'base', 'meta', 'link'],
            FORBID_ATTR: ['target', 'formaction'],
            ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|#|data:image\/)/i
        });

        // One pass over the placeholders: splitting the whole page once per formula is quadratic.
        return html.replace(/%%MATH_BLOCK_(\d+)%%/g, function (match, index) {
            var block = blocks[Number(index)];
            if (!block)
                return match;
            try {
                return katex.renderToString(block.tex, {
                    displayMode: block.display, throwOnError: false, trust: false
                });
            } catch (error) {
                return '<code style="color:#ef4444">' + escapeText(block.tex) + '</code>';
            }
        });
    }

    window.vpRender = function (text) {
        if (typeof text !== 'string')
            return null;
        document.getElementById('content').innerHTML = toHtml(text);
        if (window.vpFind)
            window.vpFind.refresh();
        return document.body.scrollHeight;
    };

    var source = document.getElementById('raw-content');
    if (source)
        window.vpRender(JSON.parse(source.textContent));
})();

// The page's height for the view around it, whenever it changes after the load (a new width, late
// fonts, the find bar, a new message): the title is the one channel that needs no script bridge.
(function () {
    'use strict';
    if (typeof ResizeObserver === 'undefined')
        return;
    // While the find bar is open the title also carries its current match, for the view to show.
    window.vpReport = function () {
        var title = 'vp-height:' + document.body.scrollHeight;
        if (window.vpFind && window.vpFind.isOpen())
            title += ':find:' + window.vpFind.matchTop() + ':' + window.vpFind.step();
        document.title = title;
    };
    new ResizeObserver(window.vpReport).observe(document.body, { box: 'border-box' });
})();
