// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasFailure.h"
#include "Canvas/CanvasFile.h"
#include "Ingestion/Engine/IngestionStop.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

class CanvasAPIService;
class FetchedFiles;
class FetchedRecords;

// Finds the file links in a Canvas page or assignment description, fetches and parses each
// linked file, and can append the texts to the page's own text as a marked block (which the
// study tools read back). Operations without state; every call is independent.
//
// A link with a Canvas file id is read through the REST client (metadata, then the file's
// download address). A link without one is an address found in content: it is fetched only
// over http(s), never from a loopback, private or link-local host unless that host is the school,
// and never more than `maxLinkedFileBytes`, checked while the body streams. Files attached to a
// topic come with their metadata and are read like linked ones. Given the run's FetchedFiles, the
// bytes come from there: a file the run (or an earlier one, unchanged) fetched is not downloaded
// again.
namespace LinkedFileResolver {

inline constexpr std::int64_t maxLinkedFileBytes = 10'000'000;
inline constexpr std::chrono::milliseconds pauseAfterLink{200};

// The marker line that begins the block; a text holding it is not enriched again.
inline constexpr QStringView linkedDocumentsMarker = u"═══ LINKED DOCUMENTS";

struct FoundLink
{
    QString title;                          // anchor text without tags, trimmed; never empty
    QString rawURL;                         // the href exactly as written
    std::optional<std::int64_t> canvasFileId;

    bool operator==(const FoundLink &) const = default;
};

struct ResolvedFile
{
    FoundLink link;
    QString parsedText;    // as the parser returned it; holds something besides white space
    QString fileExtension; // lower-cased, "unknown" when the name has none
    std::int64_t byteSize = 0;
};

// A link whose file could not be read: the answer Canvas (or the server) gave, when the file did
// not come; none when its bytes came and could not be read.
struct FailedLink
{
    FoundLink link;
    std::optional<CanvasFailure> failure;
};

struct PageResult
{
    QString pageSlug;
    QString pageTitle;
    std::int64_t linksFound = 0;
    QList<ResolvedFile> resolved; // in link order
    QStringList errors;           // "<title>: <message>", in link order
    QList<FailedLink> failed;     // the same links, with what failed

    std::int64_t totalWordCount() const;
};

QList<FoundLink> findFileLinks(const QString &html);

// A link to read, with the attachment's metadata when it came from the source's attachments.
using LinkWithAttachment = std::pair<FoundLink, std::optional<CanvasFile>>;
// The links of the HTML, then the attachments as links; an attachment the HTML links already
// counts once. resolveLinks reads these, in this order.
QList<LinkWithAttachment> linksWithAttachments(const QString &html, const QList<CanvasFile> &attachments);
bool isFileLink(const QString &href);
std::optional<std::int64_t> extractFileId(const QString &href);

// Never fails: every link's failure becomes an entry of `errors`. One link at a time, with a
// 0.2 s pause after each; a stop request ends the loop after the current link. `attachments`
// follow the links found in the HTML (a file both linked and attached counts once). Given the
// run's FetchedRecords, a linked file's record comes from there.
QCoro::Task<PageResult> resolveLinks(QString html, QString pageSlug, QString pageTitle,
                                     std::shared_ptr<CanvasAPIService> api,
                                     std::shared_ptr<IngestionStop> stop = {},
                                     std::shared_ptr<FetchedFiles> files = {}, QList<CanvasFile> attachments = {},
                                     std::shared_ptr<FetchedRecords> records = {});
// Whether there is anything for resolveLinks to resolve.
bool hasFileLinks(const QString &html, const QList<CanvasFile> &attachments = {});

// The text with the linked-documents block appended; unchanged when nothing was resolved.
QString appendLinkedDocuments(const QString &text, const PageResult &result);

// Whether an address found in content may be fetched: http(s), and not a loopback, private,
// link-local or unspecified host unless it is the school's host and port.
bool mayFetchOutsideLink(const QUrl &url, const QUrl &school);

// Test hook: this origin ("http://127.0.0.2:8123") counts as a site on the internet, so the
// stand-in servers of a test can play one. Empty: none.
void setOutsideSiteForTesting(const QUrl &origin);
// Test hook: the pause after each link (default 0.2 s).
void setPauseForTesting(std::optional<std::chrono::milliseconds> pause);

} // namespace LinkedFileResolver
