// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Tutor/Session/PageLink.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

// What the study browser makes of its page scripts' results and of the overlay observer's
// messages. Pure functions; CanvasBrowserController applies them to the session.
namespace CanvasBrowserRules {

inline constexpr qsizetype pageTextCap = 15000;       // characters handed over per extraction
inline constexpr qsizetype viewerChromeTextLimit = 1499; // a file page this short shows only its viewer

struct PageTextResult
{
    QString title;
    QString text;
    QString url;
    std::optional<QString> fileDownloadURL;
    bool isFilePreview = false;
};

// None when the script gave no object; wrongly typed fields take their defaults.
std::optional<PageTextResult> parsePageTextResult(const QVariant &result);
// Runs of three or more white-space characters become one blank line; ends trimmed.
QString cleanedText(const QString &text);
// The text as an address, when it is one.
std::optional<QUrl> parsedAddress(const QString &text);
// The last path component, percent-decoded, with "+" read as a space; none when it does not decode.
std::optional<QString> decodedFileName(const QUrl &url);
// The title of a page-text result: its own when 3 characters or longer, else the file's name,
// else the browser's page title, else "Document Preview".
QString pageTextTitle(const QString &title, const std::optional<QString> &fileDownloadURL, const QString &pageTitle);
// The download address of a file page whose text is viewer chrome only; none for other pages.
std::optional<QString> fallbackDownloadAddress(const QUrl &page);

// None when the result is not a list of objects; entries without a text href and text are skipped.
std::optional<QList<PageLink>> parseLinkResult(const QVariant &result);

struct OverlayFile
{
    QString address;
    QString title;
};
// The file a "fileOverlay" message names, with a usable title; none for any other message.
std::optional<OverlayFile> overlayFile(const QVariant &body);
// A document viewer's or preview network's address rather than a Canvas download.
bool isViewerAddress(const QString &address);
// For a viewer address: the school's download address of the same file when its id can be read,
// else the address unchanged.
QString overlayDownloadAddress(const QString &address, const std::optional<QUrl> &currentURL);

// Whether `page` is on the school's origin (scheme, host and port).
bool isSchoolPage(const QUrl &page, const QUrl &schoolOrigin);

} // namespace CanvasBrowserRules
