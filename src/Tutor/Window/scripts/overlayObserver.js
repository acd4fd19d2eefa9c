// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Watches the page for Canvas's file-preview dialogs and frames and reports the file shown to the
// study browser through the web channel object "canvasOverlay". Runs in the application's own
// script world, so the site's scripts can neither see the channel nor post through it.
(function (hosts) {
    if (window.__canvasOverlayObserverInstalled)
        return;
    window.__canvasOverlayObserverInstalled = true;
    var lastReportedURL = null;
    var overlaySelectors = '.ui-dialog, [role="dialog"], .ReactModal__Content, .file_preview_container, '
        + '#file_preview_container, #preview_frame, .preview-frame, .overlay, .modal, .fancybox-wrap, '
        + '#doc_preview, .document-content, .file-content';

    // The channel connects asynchronously; messages wait for it.
    var endpoint = null;
    var waiting = [];
    function post(message) {
        message.pageURL = location.href;
        if (endpoint) {
            endpoint.postMessage(message);
            return;
        }
        waiting.push(message);
    }
    if (typeof qt !== 'undefined' && qt.webChannelTransport) {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            endpoint = channel.objects.canvasOverlay || null;
            if (!endpoint)
                return;
            waiting.splice(0).forEach(function (message) { endpoint.postMessage(message); });
        });
    }

    function has(text, part) { return part !== '' && text.indexOf(part) !== -1; }
    function noQuery(address) {
        var cut = address.indexOf('?');
        return cut === -1 ? address : address.substring(0, cut);
    }
    function searchRoots(container) {
        var roots = [container];
        if (container.parentElement)
            roots.push(container.parentElement);
        var dialog = container.closest('.ui-dialog');
        if (dialog)
            roots.push(dialog);
        roots.push(document);
        return roots;
    }
    // Where the picker looks for the overlay's own download link: the overlay and its dialog, not
    // the page around it (whose links name other files).
    function pickerRoots(container) {
        var dialog = container.closest('.ui-dialog');
        return dialog && dialog !== container ? [container, dialog] : [container];
    }
    function shown(element) {
        var style = window.getComputedStyle(element);
        return style.display !== 'none' && style.visibility !== 'hidden';
    }

    function extractFileURL(container) {
        var candidates = [];
        // A direct download of the file wins over anything derived from frames.
        pickerRoots(container).forEach(function (root) {
            root.querySelectorAll('a[download], a[href*="/download"], a.file-download, a[class*="download"]')
                .forEach(function (link) {
                    var href = link.href || '';
                    if (href.length > 10)
                        candidates.push({ url: href, priority: 1 });
                });
        });
        pickerRoots(container).forEach(function (root) {
            root.querySelectorAll('[data-api-endpoint]').forEach(function (element) {
                var value = element.getAttribute('data-api-endpoint') || '';
                if (has(value, '/files/'))
                    candidates.push({ url: value.replace('/api/v1/', '/') + '/download', priority: 2 });
            });
        });
        container.querySelectorAll('iframe').forEach(function (frame) {
            var address = frame.src || '';
            if (address.length < 10)
                return;
            if (has(address, '/files/') && !has(address, hosts.previewCDN)) {
                var preview = address.indexOf('/preview');
                candidates.push({
                    url: preview !== -1 ? address.substring(0, preview) + '/download' : noQuery(address) + '/download',
                    priority: 3
                });
            }
            if (has(address, hosts.previewCDN) || has(address, hosts.docViewer) || has(address, hosts.onlineViewer)) {
                var id = address.match(/file_id[=\/](\d+)/);
                if (id)
                    candidates.push({ url: location.origin + '/files/' + id[1] + '/download', priority: 4 });
                candidates.push({ url: address, priority: 10 });
            }
        });
        container.querySelectorAll('embed, object').forEach(function (element) {
            var address = element.src || element.data || '';
            if (address.length < 10)
                return;
            if (has(address, '/files/') && !has(address, hosts.previewCDN))
                candidates.push({ url: noQuery(address.replace(/\/(preview|inline_view).*/, '')) + '/download', priority: 3 });
            else if (/\.pdf$/i.test(address) || has(address, hosts.previewCDN))
                candidates.push({ url: address, priority: 10 });
        });
        if (candidates.length === 0)
            return null;
        var best = candidates[0];
        candidates.forEach(function (candidate) {
            if (candidate.priority < best.priority)
                best = candidate;
        });
        console.log('[CanvasOverlay] extractFileURL picked:', best.url, best.priority, candidates.length);
        return best.url;
    }

    var headerSelectors = '.ui-dialog-title, .ui-dialog-titlebar span, .dialog-title, .ef-file-preview-header-filename, '
        + '.file-name, [class*="file-name"], [class*="filename"], [class*="FileName"], .header-title, '
        + '.header-bar-left .filename, .ef-file-name, [class*="file-header"] .title, '
        + '.ef-file-preview-header .ef-file-preview-header-filename, .file_preview_container .header-title, '
        + '#file_preview_container .filename, .preview-header .filename, [class*="preview-header"] [class*="filename"]';
    var fileNamePattern = /\.(pdf|docx?|pptx?|xlsx?|txt|rtf|csv)$/i;

    function extractTitle(container) {
        var roots = searchRoots(container);
        for (var r = 0; r < roots.length; r++) {
            var headers = roots[r].querySelectorAll(headerSelectors);
            for (var h = 0; h < headers.length; h++) {
                var header = (headers[h].textContent || '').trim();
                if (header.length >= 3 && header.length < 300)
                    return header;
            }
        }
        var everything = document.querySelectorAll('span, div, h1, h2, h3, a, p, strong, [class*="header"]');
        for (var e = 0; e < everything.length; e++) {
            var name = (everything[e].textContent || '').trim();
            if (name.length >= 5 && name.length < 200 && fileNamePattern.test(name))
                return name;
        }
        for (var d = 0; d < roots.length; d++) {
            var link = roots[d].querySelector('a[download]');
            if (!link)
                continue;
            var attribute = link.getAttribute('download') || '';
            if (attribute.length > 2)
                return attribute;
            var label = (link.textContent || '').trim();
            if (label.length > 2)
                return label;
        }
        var frames = container.querySelectorAll('iframe');
        for (var f = 0; f < frames.length; f++) {
            try {
                var segments = new URL(frames[f].src).pathname.split('/').filter(function (s) { return s !== ''; });
                if (segments.length > 0) {
                    var last = decodeURIComponent(segments[segments.length - 1]);
                    if (/\.(pdf|docx?|pptx?|xlsx?)$/i.test(last))
                        return last;
                }
            } catch (error) {}
        }
        var heading = container.querySelector('h2, h3, .title');
        if (heading && (heading.textContent || '').trim().length > 2)
            return heading.textContent.trim();
        return '';
    }

    function checkAndReport(container) {
        var address = extractFileURL(container);
        if (!address || address === lastReportedURL)
            return;
        lastReportedURL = address;
        var title = extractTitle(container) || 'Document';
        try {
            post({ type: 'fileOverlay', fileDownloadURL: address, title: title });
        } catch (error) {
            console.log('[CanvasOverlay] postMessage failed:', error);
        }
    }
    function checkLater(container) {
        setTimeout(function () { checkAndReport(container); }, 800);
        setTimeout(function () { checkAndReport(container); }, 2500);
    }
    function checkFrameLater(element) {
        setTimeout(function () {
            var source = element.src || element.data || '';
            if (!source || source === lastReportedURL)
                return;
            if (has(source, '/files/') && !has(source, hosts.previewCDN)) {
                var address = has(source, '/download') ? source : noQuery(source) + '/download';
                lastReportedURL = address;
                try {
                    post({ type: 'fileOverlay', fileDownloadURL: address, title: 'Document' });
                } catch (error) {}
            }
        }, 500);
    }
    function isFrame(element) {
        return element.tagName === 'IFRAME' || element.tagName === 'EMBED' || element.tagName === 'OBJECT';
    }

    var observer = new MutationObserver(function (records) {
        records.forEach(function (record) {
            record.removedNodes.forEach(function (node) {
                if (node.nodeType === 1 && (node.matches(overlaySelectors) || node.querySelector(overlaySelectors)))
                    lastReportedURL = null; // the overlay closed
            });
            record.addedNodes.forEach(function (node) {
                if (node.nodeType !== 1)
                    return;
                if (node.matches(overlaySelectors))
                    checkLater(node);
                node.querySelectorAll(overlaySelectors).forEach(checkLater);
                if (isFrame(node))
                    checkFrameLater(node);
            });
            if (record.type === 'attributes') {
                var target = record.target;
                if (record.attributeName === 'src' && isFrame(target)) {
                    checkFrameLater(target);
                } else if ((record.attributeName === 'style' || record.attributeName === 'class')
                           && target.matches(overlaySelectors)) {
                    lastReportedURL = null; // the same dialog may now show another file
                    if (shown(target))
                        checkLater(target);
                }
            }
        });
    });
    observer.observe(document.body || document.documentElement,
                     { childList: true, subtree: true, attributes: true, attributeFilter: ['src', 'style', 'class'] });
    document.querySelectorAll(overlaySelectors).forEach(function (element) {
        if (shown(element))
            checkAndReport(element);
    });
})
