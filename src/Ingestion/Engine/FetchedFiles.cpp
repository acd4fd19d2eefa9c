// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Engine/FetchedFiles.h"

#include "Platform/Log.h"

#include <QPromise>
#include <QCoro/QCoroFuture>

VEMPARISTO_LOG_CATEGORY(lcFetchedFiles, "com.vemparisto.ingestion", "Files")

struct FetchedFiles::Pending
{
    QPromise<void> done;
    std::optional<CanvasResult<CanvasDownload>> result;
};

FetchedFiles::FetchedFiles(std::shared_ptr<Shelf> shelf, std::int64_t memoryLimit)
    : m_shelf(std::move(shelf))
    , m_memoryLimit(memoryLimit)
{
}

CanvasFailure FetchedFiles::tooLarge()
{
    return CanvasTransportError{QNetworkReply::OperationCanceledError, QStringLiteral("The reply was larger than allowed."),
                                false};
}

bool FetchedFiles::isTooLarge(const CanvasFailure &failure)
{
    const CanvasTransportError *transport = failure.transportError();
    return transport && !transport->timedOut && transport->error == QNetworkReply::OperationCanceledError;
}

QString FetchedFiles::keyOf(const CanvasFile &file)
{
    return QStringLiteral("file:") + QString::number(file.id);
}

std::optional<QByteArray> FetchedFiles::heldCopy(const QString &key, const CanvasFile *file) const
{
    const auto held = m_held.constFind(key);
    if (held == m_held.constEnd())
        return std::nullopt;
    // A file that changed on Canvas since (a newer "updated_at" or another size) is another version.
    if (file && (held->updatedAt != file->updatedAt || held->size != file->size))
        return std::nullopt;
    return held->bytes;
}

void FetchedFiles::hold(const QString &key, const CanvasFile *file, const QByteArray &bytes)
{
    if (const auto previous = m_held.constFind(key); previous != m_held.constEnd()) {
        m_heldBytes -= previous->bytes.size();
        m_held.erase(previous);
    }
    if (m_heldBytes + bytes.size() > m_memoryLimit)
        return; // a later request downloads it again rather than the run growing without bound
    m_heldBytes += bytes.size();
    m_held.insert(key, Held{file ? file->updatedAt : std::nullopt, file ? file->size : std::nullopt, bytes});
}

QCoro::Task<std::optional<QByteArray>> FetchedFiles::findCopy(CanvasFile file)
{
    const QString key = keyOf(file);
    if (auto held = heldCopy(key, &file))
        co_return held;
    if (!m_shelf)
        co_return std::nullopt;
    co_return co_await m_shelf->storedCopy(file);
}

QCoro::Task<std::optional<QByteArray>> FetchedFiles::copyOf(CanvasFile file)
{
    auto copy = co_await findCopy(std::move(file));
    if (copy)
        ++m_counters.reused;
    co_return copy;
}

QCoro::Task<CanvasResult<CanvasDownload>> FetchedFiles::file(CanvasFile file, std::int64_t maxBytes)
{
    const QString key = keyOf(file);
    if (!m_pending.contains(key)) {
        auto copy = co_await findCopy(file);
        if (copy) {
            ++m_counters.reused;
            if (maxBytes >= 0 && copy->size() > maxBytes)
                co_return std::unexpected(tooLarge());
            co_return CanvasDownload{std::move(*copy)};
        }
    }
    const QString url = file.url.value_or(QString());
    co_return co_await fetch(key, std::move(file), url, maxBytes);
}

QCoro::Task<CanvasResult<CanvasDownload>> FetchedFiles::address(QString address, std::int64_t maxBytes)
{
    const QString key = QStringLiteral("address:") + address;
    if (!m_pending.contains(key)) {
        if (auto held = heldCopy(key, nullptr)) {
            ++m_counters.reused;
            if (maxBytes >= 0 && held->size() > maxBytes)
                co_return std::unexpected(tooLarge());
            co_return CanvasDownload{std::move(*held)};
        }
    }
    co_return co_await fetch(key, std::nullopt, address, maxBytes);
}

QCoro::Task<CanvasResult<CanvasDownload>> FetchedFiles::fetch(QString key, std::optional<CanvasFile> file,
                                                             QString address, std::int64_t maxBytes)
{
    // Already on its way for another caller of the run: its outcome is this one's too.
    if (const std::shared_ptr<Pending> pending = m_pending.value(key)) {
        QFuture<void> done = pending->done.future();
        co_await done;
        ++m_counters.reused;
        const CanvasResult<CanvasDownload> result = *pending->result;
        if (result && maxBytes >= 0 && result->bytes.size() > maxBytes)
            co_return std::unexpected(tooLarge());
        co_return result;
    }

    // A file cut off at a cap no smaller than this one would be cut off again.
    if (const auto cap = m_tooLarge.constFind(key); cap != m_tooLarge.constEnd() && maxBytes >= 0 && maxBytes <= *cap)
        co_return std::unexpected(tooLarge());
    // It could not be fetched earlier in the run: the run tells it as missing, and the next run
    // tries it again (a step after the sync that fetched it now would make what the sync said
    // of it untrue).
    if (const auto failed = m_failed.constFind(key); failed != m_failed.constEnd()) {
        const CanvasFailure failure = *failed;
        co_return std::unexpected(failure);
    }

    const auto pending = std::make_shared<Pending>();
    pending->done.start();
    m_pending.insert(key, pending);
    auto downloaded = co_await CanvasAPIService::downloadFile(address, maxBytes);
    ++m_counters.downloads;
    if (!downloaded && maxBytes >= 0 && isTooLarge(downloaded.error()))
        m_tooLarge.insert(key, maxBytes);
    if (!downloaded && !isTooLarge(downloaded.error()))
        m_failed.insert(key, downloaded.error());
    if (downloaded) {
        bool kept = false;
        if (file && m_shelf) {
            const CanvasFile record = *file;
            kept = co_await m_shelf->keep(record, downloaded->bytes);
        }
        if (!kept)
            hold(key, file ? &*file : nullptr, downloaded->bytes);
    }
    pending->result = downloaded;
    m_pending.remove(key);
    pending->done.finish();
    co_return downloaded;
}
