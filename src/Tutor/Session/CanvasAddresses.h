// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

// What the tutor reads out of Canvas addresses: file ids, assignment ids, file links and the
// documents a page lists as embedded.
namespace CanvasAddresses {

// Host fragments of outside document services, tested as substrings of lower-cased hosts.
inline const QString previewCDNHostFragment = QStringLiteral("canvas-user-content.com");
inline const QString canvasDocViewerHostFragment = QStringLiteral("canvadocs");
inline const QString onlineDocViewerHostFragment = QStringLiteral("officeapps.live.com");

// "/files/<id>" anywhere in the address, else a numeric "file_id", "doc_id" or "id" query item,
// else "file_id=<id>" or "file_id/<id>".
std::optional<QString> extractCanvasFileId(const QUrl &url);
// (course id, assignment id) of a path holding /courses/<n>/assignments/<m>.
std::optional<std::pair<qint64, qint64>> extractAssignmentIds(const QUrl &url);
// The key of an assignment page: "<course id>-<assignment id>".
std::optional<QString> assignmentKey(const QUrl &url);
// A link worth downloading rather than loading as a page.
bool isCanvasFileLink(const QUrl &url);
// The same address with its path replaced by "/files/<id>/download" (query kept); nothing when
// the path has no file id or already downloads.
std::optional<QUrl> fileDownloadURL(const QUrl &url);
// The documents the page-text script listed ("Document: <address>" lines first, then
// "Embedded: <address>"), and the current address first when it is itself a PDF.
QList<QUrl> embeddedPDFURLs(const QString &pageText, const std::optional<QUrl> &currentURL);

} // namespace CanvasAddresses
