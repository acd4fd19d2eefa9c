// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Up to 30 links of the page's content that the student may add to the tutor's context, in the
// order found: content areas first, then file links; the main area only when neither gave one.
(function (hosts) {
    var pageAddress = location.href;
    var found = [];
    var taken = {};
    var limit = 30;

    // Lengths count characters as the student sees them.
    var segmenter = typeof Intl !== 'undefined' && Intl.Segmenter
        ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;
    function graphemes(text) {
        return segmenter ? Array.from(segmenter.segment(text), function (part) { return part.segment; })
                         : Array.from(text);
    }

    function consider(link) {
        var address = link.href || '';
        var text = (link.innerText || link.textContent || '').trim();
        if (!address || address === pageAddress || address === pageAddress + '#')
            return;
        if (address.indexOf('javascript:') === 0 || address.indexOf('mailto:') === 0)
            return;
        if (text.length < 2)
            return;
        var lowered = text.toLowerCase();
        if ((lowered === 'download' || lowered === 'download ' || lowered === 'preview')
            && (address.indexOf('/files/') !== -1 || address.indexOf('/download') !== -1))
            return; // the file itself comes through the preview handling
        var parsed;
        try {
            parsed = new URL(address);
        } catch (error) {
            return;
        }
        if (parsed.origin === location.origin && parsed.pathname === location.pathname && parsed.hash !== '')
            return; // a jump within the page
        if (Object.prototype.hasOwnProperty.call(taken, address))
            return;
        taken[address] = true;
        var characters = graphemes(text);
        if (characters.length > 120)
            text = characters.slice(0, 117).join('') + '...';
        found.push({ href: address, text: text });
    }
    function each(elements, visit) {
        for (var i = 0; i < elements.length && found.length < limit; i++)
            visit(elements[i]);
    }

    each(document.querySelectorAll('.description .user_content, .user_content, #wiki_page_show .show-content, '
                                   + '.description'), function (area) {
        each(area.querySelectorAll('a[href]'), consider);
    });
    each(document.querySelectorAll('a[href*="/files/"], a[download], a[href*="/download"], a[href*="verifier="], '
                                   + '.ef-item-row a, .context_module_item a'), consider);
    if (found.length === 0) {
        var main = document.querySelector('#content') || document.querySelector('[role="main"]')
            || document.querySelector('.ic-Layout-contentMain');
        if (main) {
            each(main.querySelectorAll('a[href]'), function (link) {
                if (!link.closest('nav, header, .ic-app-header, .ic-app-nav-toggle-and-crumbs, #left-side'))
                    consider(link);
            });
        }
    }
    return found.slice(0, limit);
})
