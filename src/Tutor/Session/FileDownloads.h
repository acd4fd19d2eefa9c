// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>
#include <optional>

class NetworkSession;

// The tutor's downloads of Canvas files and embedded PDFs, with the study browser's school
// cookies (the download session's jar mirrors them) and its user agent, and their text read by
// the document readers. Every address here was chosen by a page, so each request first passes
// ContentAddressRules. Failures end in no text and a log line; nothing reaches the student.
namespace FileDownloads {

inline constexpr qint64 maxBytes = 50LL * 1024 * 1024; // checked while the body streams in
inline constexpr int requestTimeoutSeconds = 60;
inline constexpr qsizetype minimumText = 51; // characters a plain-text or HTML result needs

struct Context
{
    QPointer<NetworkSession> session;
    QString schoolHost;
    QString userAgent;               // empty: the session's own
    std::optional<QUrl> currentURL;  // the browser's page, for the constructed download address
    QString courseName;              // the session's course, named to the model with a PDF's text
};

// The text of the file at `url`: a PDF, Word document, plain text or a page's text. A viewer's
// HTML is retried once at the school's "/files/<id>/download", a Canvas file page once at its
// download address; `retryDepth` > 0 never retries again, so one call makes at most two requests.
QCoro::Task<std::optional<QString>> downloadFile(Context context, QUrl url, int retryDepth);

// The text of the PDF at `url`; never retries.
QCoro::Task<std::optional<QString>> downloadPDF(Context context, QUrl url);

// "scheme://host[:port]/files/<id>/download" on the browser's page's host (else `url`'s).
std::optional<QUrl> constructedDownloadURL(const QUrl &url, const std::optional<QUrl> &currentURL);

} // namespace FileDownloads
