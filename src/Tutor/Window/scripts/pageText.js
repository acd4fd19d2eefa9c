// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The page's readable text, its embedded documents and, on file pages, the file's download
// address. Called with the host fragments of the document viewers; returns one plain object.
(function (hosts) {
    var result = {
        title: document.title || '',
        text: '',
        url: location.href,
        fileDownloadURL: null,
        isFilePreview: false
    };
    function has(text, part) { return part !== '' && text.indexOf(part) !== -1; }
    function noQuery(address) {
        var cut = address.indexOf('?');
        return cut === -1 ? address : address.substring(0, cut);
    }
    function trimmedText(element) { return ((element && element.textContent) || '').trim(); }

    // A link to the file itself.
    var links = document.querySelectorAll('a[download], a[href*="/download"], a[href*="verifier="]');
    for (var i = 0; i < links.length; i++) {
        var href = links[i].href || '';
        if (has(href, '/files/') || has(href, hosts.previewCDN)) {
            result.fileDownloadURL = href;
            result.isFilePreview = true;
            break;
        }
    }
    if (document.querySelector('.preview-frame, .file-upload-submission, .submission-details-frame, #preview_frame, '
                               + '.preview_frame, .file_preview_container, .submission_file_preview, #doc_preview, '
                               + '.document-content, .file-content'))
        result.isFilePreview = true;
    if (document.querySelector('.header-bar-right a[download], .module-sequence-footer, .file-header, .ef-file-header, '
                               + '[class*="file-preview"], [class*="preview-header"]') && result.fileDownloadURL === null) {
        var headerLink = document.querySelector('.header-bar-right a[download], .ef-file-header a[download], '
                                                + 'a.file-download, a[class*="download"]');
        if (headerLink && headerLink.href) {
            result.fileDownloadURL = headerLink.href;
            result.isFilePreview = true;
        }
    }

    // Open what Canvas shows collapsed; this stays on the page.
    ['a.read_more_link', 'button.read_more_link', 'a[class*="read_more"]', 'button[class*="read_more"]',
     'a[class*="readMore"]', 'button[class*="readMore"]', '.read-more-fade a', '.read-more-fade button',
     '.read-more a', '.read-more button'].forEach(function (selector) {
        document.querySelectorAll(selector).forEach(function (control) {
            try { control.click(); } catch (error) {}
        });
    });
    document.querySelectorAll('.user_content, .description, .assignment-description, .description_content, '
                              + '[class*="user_content"], .show-content, .content-details, .ic-Content, '
                              + '.module-item-description').forEach(function (element) {
        element.style.maxHeight = 'none';
        element.style.overflow = 'visible';
        element.style.height = 'auto';
        element.classList.remove('is-truncated', 'truncated');
    });
    document.querySelectorAll('.read_more_link, .read-more-fade, .read_more_button, [class*="read_more"], '
                              + '[class*="readMore"]').forEach(function (element) {
        element.style.display = 'none';
    });

    // The text of a copy, without navigation and chrome; the student's page stays as it is.
    function textOf(root, chrome) {
        var copy = root.cloneNode(true);
        copy.querySelectorAll(chrome).forEach(function (element) { element.remove(); });
        // Only inline styles can hold a height limit here.
        copy.querySelectorAll('[style]').forEach(function (element) {
            if (element.style.maxHeight && element.style.maxHeight !== 'none')
                element.style.maxHeight = 'none';
            if (element.style.overflow === 'hidden')
                element.style.overflow = 'visible';
        });
        var text = copy.innerText;
        if (!text)
            text = copy.textContent || '';
        return text.trim();
    }
    var root = document.querySelector('#content') || document.querySelector('[role="main"]')
        || document.querySelector('.ic-Layout-contentMain') || document.querySelector('.submission-details-frame')
        || document.querySelector('.preview-frame') || document.body;
    var text = textOf(root, 'script, style, nav, header, footer, .ic-app-nav-toggle-and-crumbs, .left-side, '
                      + '#left-side, #sidebar, .ic-app-header, .ic-Layout-watermarks');
    if (text.length < 50 && root !== document.body && document.body)
        text = textOf(document.body, 'script, style, nav, header, footer');

    var description = '';
    document.querySelectorAll('.user_content').forEach(function (element) {
        // Text content, like the copy above: asking the live page for its rendered text would
        // lay out the whole page after the expansion.
        description += (element.textContent || '') + '\n';
    });
    description = description.trim();
    if (description.length > text.length + 200)
        text += '\n\n--- Full assignment description ---\n' + description;

    var embedded = [];
    document.querySelectorAll('iframe').forEach(function (frame) {
        var address = frame.src || '';
        if (address.length > 10)
            embedded.push('Embedded: ' + address);
        if (has(address, '/files/') && !has(address, hosts.previewCDN) && result.fileDownloadURL === null) {
            var preview = address.indexOf('/preview');
            result.fileDownloadURL = preview !== -1 ? address.substring(0, preview) + '/download'
                                                    : noQuery(address) + '/download';
            result.isFilePreview = true;
        }
    });
    document.querySelectorAll('embed, object').forEach(function (element) {
        var address = element.src || element.data || '';
        if (address.length <= 10)
            return;
        embedded.push('Document: ' + address);
        if (result.fileDownloadURL === null && has(address, '/files/') && !has(address, hosts.previewCDN)) {
            // A preview address names the file before its "/preview", as for frames.
            var preview = address.indexOf('/preview');
            result.fileDownloadURL = (preview !== -1 ? address.substring(0, preview) : noQuery(address)) + '/download';
            result.isFilePreview = true;
        }
    });
    if (!result.isFilePreview && embedded.some(function (line) {
            return has(line, hosts.previewCDN) || has(line, hosts.docViewer);
        }))
        result.isFilePreview = true;

    if (result.fileDownloadURL === null) {
        var endpoint = document.querySelector('[data-api-endpoint]');
        if (endpoint) {
            var value = endpoint.getAttribute('data-api-endpoint') || '';
            if (has(value, '/files/')) {
                result.fileDownloadURL = value.replace('/api/v1/', '/') + '/download';
                result.isFilePreview = true;
            }
        }
    }

    var lowered = location.href.toLowerCase();
    if (has(lowered, '/files/') || has(lowered, hosts.previewCDN) || has(lowered, '/submissions/')
        || has(lowered, 'preview')) {
        result.isFilePreview = true;
        var id = location.href.match(/\/files\/(\d+)/);
        if (result.fileDownloadURL === null && has(lowered, '/files/') && id)
            result.fileDownloadURL = location.origin + '/files/' + id[1] + '/download';
    }

    if (result.isFilePreview) {
        var name = document.querySelector('.ef-file-name, .file-name, .header-bar-left .filename, '
                                          + '[class*="file-header"] .title, .ef-file-preview-header-filename');
        if (name)
            result.title = trimmedText(name);
        if (result.title.length < 3 && result.fileDownloadURL !== null) {
            var named = Array.prototype.find.call(document.querySelectorAll('a[download]'), function (link) {
                return (link.getAttribute('download') || '').length > 2;
            });
            if (named)
                result.title = named.getAttribute('download');
        }
        if (result.title.length < 3) {
            var crumbs = document.querySelectorAll('.ic-app-crumbs .ellipsible');
            if (crumbs.length > 0)
                result.title = trimmedText(crumbs[crumbs.length - 1]);
        }
    }
    if (result.title.length < 3) {
        var crumb = document.querySelector('.ic-app-crumbs .ellipsible, .ellipsible');
        if (crumb)
            result.title = trimmedText(crumb);
        if (result.title.length < 3) {
            var heading = document.querySelector('h1, h2, .title, .page-title');
            if (heading)
                result.title = trimmedText(heading);
        }
    }

    if (embedded.length > 0)
        text += '\n\n[Embedded content]\n' + embedded.join('\n');
    result.text = text;
    return result;
})
