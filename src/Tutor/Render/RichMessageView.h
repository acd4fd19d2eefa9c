// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QUrl>

// One AI-written message (Markdown with LaTeX math) as a complete, self-contained web page. The
// page loads marked, DOMPurify, KaTeX and its own script from the app's resources, so it must be
// loaded with `pageBaseUrl()` as its address (QQuickWebEngineView::loadHtml,
// QWebEnginePage::setHtml). Its security policy lets nothing else in: no remote images, no inline
// script, no event-handler attributes.
class RichMessageView
{
public:
    // The page for `content`, light or dark. The style sheet holds the exact texts
    // "overflow: hidden;" and "html, body { overflow: hidden; }", which a printed export swaps for
    // their "visible" forms so that nothing is clipped.
    static QString buildHTML(const QString &content, bool isDark);

    // The address to load a built page under; its libraries resolve below it.
    static QUrl pageBaseUrl();
};
