// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasFailure.h"
#include "Canvas/CanvasRecordList.h"
#include "Platform/NetworkSession.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class CanvasAuthManager;
class CanvasThrottle;
struct CanvasAssignment;
struct CanvasCourse;
struct CanvasDiscussionTopic;
struct CanvasFile;
struct CanvasModule;
struct CanvasPage;
struct CanvasSubmission;

Q_DECLARE_LOGGING_CATEGORY(lcCanvasAPI)

// One query item: a name and an optional value ("name" alone when the value is absent).
using CanvasQueryItem = std::pair<QString, std::optional<QString>>;
using CanvasQueryItems = QList<CanvasQueryItem>;

template <class T>
using CanvasResult = std::expected<T, CanvasFailure>;

// The bytes of a downloaded file. (A struct rather than a bare QByteArray: QCoro's awaiter
// compares its handle with nullptr, which GCC 12 cannot resolve against an expected whose value
// converts from nullptr.)
struct CanvasDownload
{
    QByteArray bytes;
};

// The Canvas REST client for one school. Every holder shares one client (std::shared_ptr); it
// keeps no session state between requests and reads the stored session afresh for every request,
// so a new sign-in reaches it at its next request, while a change of school needs a new client.
// The one thing it shares across requests is what the school said about its request budget.
//
// Requests go through the application's one HTTP client, which attaches the shared jar's cookies
// per hop and follows redirects, so the status rules here see the final reply.
//
// Canvas's refusals are read for what they mean (CanvasRefusal): a throttled request waits and is
// tried again within the school's CanvasThrottle limits; an OAuth token that expired is renewed
// once and the request repeated; everything else fails with its CanvasAPIError.
//
// The session manager usually belongs to a window (QML owns it) and may go while requests are in
// flight: the client only watches it, and a request or listing that finds it gone ends with
// `sessionEnded()` instead of sending anything more.
class CanvasAPIService : public std::enable_shared_from_this<CanvasAPIService>
{
public:
    CanvasAPIService(CanvasAuthManager *authManager, QString baseURL);
    // Holders that own their manager themselves; the client still only watches it.
    CanvasAPIService(const std::shared_ptr<CanvasAuthManager> &authManager, QString baseURL);

    const QPointer<CanvasAuthManager> authManager;
    // The school address (stored without a trailing "/"); paths are appended to it unchanged.
    const QString baseURL;
    // Shared by every client of this school.
    const std::shared_ptr<CanvasThrottle> throttle;

    // The failure of a request whose session manager went away before it could be sent.
    static CanvasFailure sessionEnded();

    // Per-request time-out; tests lower it.
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);
    // Time-out of the file download (a static operation, so a static setting).
    static inline std::chrono::milliseconds downloadTimeout = std::chrono::seconds(60);
    // A listing stops with a failure past this many pages rather than run for ever; tests lower it.
    qint64 maxPages = 1000;

    // Forms the address of `path` below the school address with `queryItems` (no "?" when the
    // list is empty) and performs the request.
    QCoro::Task<CanvasResult<HttpResponse>> makeURL(QString path, CanvasQueryItems queryItems = {},
                                                    QByteArray method = "GET");
    // The same operation under the name other areas use.
    QCoro::Task<CanvasResult<HttpResponse>> request(QString path, CanvasQueryItems queryItems = {},
                                                    QByteArray method = "GET");
    // One request to an absolute address with the session's authorisation header; refused
    // statuses become CanvasAPIErrors, transport failures pass through unchanged.
    QCoro::Task<CanvasResult<HttpResponse>> performRequest(QUrl url, QByteArray method = "GET");

    // The bytes of a file. Only the shared jar's cookies authenticate it (never a token header);
    // succeeds only when the final reply, after redirects, has a 2xx status. `maxBytes` caps the
    // body while it streams (-1: no cap).
    static QCoro::Task<CanvasResult<CanvasDownload>> downloadFile(QString urlString, qint64 maxBytes = -1);

    // All records of all pages of a listing, in page order. Pages are followed only on the
    // school's origin, never twice and at most `maxPages`; any failure fails the whole listing.
    template <class T>
    QCoro::Task<CanvasResult<QList<T>>> fetchPaginated(QString path, CanvasQueryItems queryItems,
                                                       QByteArray method = "GET");

    static std::expected<std::optional<QUrl>, CanvasPaginationError> parseNextLink(const HttpResponse &response);

    // The absolute address for `path` and `queryItems`, or invalidURL.
    static std::expected<QUrl, CanvasAPIError> formURL(const QString &baseURL, const QString &path,
                                                       const CanvasQueryItems &queryItems);
    // The header that authenticates a request, decided from the stored session mode and token.
    std::optional<std::pair<QByteArray, QByteArray>> authorizationHeader() const;
    static std::optional<std::pair<QByteArray, QByteArray>> authorizationHeader(const CanvasAuthManager &manager);

    // Endpoint operations.
    QCoro::Task<CanvasResult<QList<CanvasCourse>>> fetchCourses(bool includeScores = false);
    QCoro::Task<CanvasResult<QList<CanvasAssignment>>> fetchAssignments(qint64 courseId, bool includeSubmission = true);
    QCoro::Task<CanvasResult<CanvasAssignment>> fetchAssignment(qint64 courseId, qint64 assignmentId);
    QCoro::Task<CanvasResult<QList<CanvasSubmission>>> fetchSubmissions(qint64 courseId);
    QCoro::Task<CanvasResult<QList<CanvasModule>>> fetchModules(qint64 courseId);
    QCoro::Task<CanvasResult<CanvasPage>> fetchPage(qint64 courseId, QString pageUrl);
    QCoro::Task<CanvasResult<QList<CanvasPage>>> fetchPages(qint64 courseId);
    QCoro::Task<CanvasResult<QList<CanvasFile>>> fetchFiles(qint64 courseId);
    QCoro::Task<CanvasResult<CanvasFile>> fetchFile(qint64 fileId);
    QCoro::Task<CanvasResult<CanvasCourse>> fetchSyllabus(qint64 courseId);
    QCoro::Task<CanvasResult<QList<CanvasDiscussionTopic>>> fetchAnnouncements(qint64 courseId);
    QCoro::Task<CanvasResult<QList<CanvasDiscussionTopic>>> fetchDiscussionTopics(qint64 courseId);
    QCoro::Task<CanvasResult<CanvasPage>> fetchFrontPage(qint64 courseId);

private:
    // Called with each page's JSON; returns the number of records gathered so far, or the decoding
    // failure that ends the listing.
    using PageConsumer = std::function<std::expected<qsizetype, CanvasDecodeError>(const nlohmann::json &page)>;
    QCoro::Task<CanvasResult<void>> walkPages(QString path, CanvasQueryItems queryItems, QByteArray method,
                                              PageConsumer consumePage);

    template <class T>
    QCoro::Task<CanvasResult<T>> fetchOne(QString path, CanvasQueryItems queryItems);
};

// The body of a reply as JSON, or the decoding failure.
std::expected<nlohmann::json, CanvasDecodeError> parseCanvasJson(const QByteArray &body);

template <class T>
QCoro::Task<CanvasResult<QList<T>>> CanvasAPIService::fetchPaginated(QString path, CanvasQueryItems queryItems,
                                                                     QByteArray method)
{
    const auto keepAlive = weak_from_this().lock();
    QList<T> records;
    // Not a coroutine: it runs inside walkPages while `records` is alive in this frame.
    auto consumePage = [&records](const nlohmann::json &page) -> std::expected<qsizetype, CanvasDecodeError> {
        auto decoded = decodeRecordList<T>(page);
        if (!decoded)
            return std::unexpected(decoded.error());
        records.append(std::move(*decoded));
        return records.size();
    };
    const auto walked = co_await walkPages(std::move(path), std::move(queryItems), std::move(method), consumePage);
    if (!walked)
        co_return std::unexpected(walked.error());
    co_return records;
}
