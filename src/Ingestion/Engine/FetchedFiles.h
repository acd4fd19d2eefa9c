// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasAPIService.h"
#include "Canvas/CanvasFile.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QCoro/QCoroTask>
#include <cstdint>
#include <memory>
#include <optional>

// One record of the files a course run fetches: the course sync, the links it resolves and the
// ingestion it hands the course to all ask it for a file's bytes, so that one run downloads each
// file at most once. Canvas files are known by their id at their version ("updated_at" and size);
// a file linked without an id by its address. A copy that an earlier run stored (the shelf: the
// course cache) at the same version is read instead of downloading the file again, whichever way
// the file was reached; a request for a file already on its way waits for that download, and one
// that could not be fetched is not asked for again in the run (it fails as it did).
//
// Main thread. The shelf reads and writes on the thread pool; downloads that the shelf does not
// keep are held in memory for the run, up to `memoryLimit` bytes.
class FetchedFiles
{
public:
    // Where a run keeps the copies it fetched, for later runs.
    class Shelf
    {
    public:
        virtual ~Shelf() = default;
        // The stored copy of this file when it is this file at this version.
        virtual QCoro::Task<std::optional<QByteArray>> storedCopy(CanvasFile file) = 0;
        // Keeps the bytes as the copy of this file; false when they were not kept.
        virtual QCoro::Task<bool> keep(CanvasFile file, QByteArray bytes) = 0;
    };

    struct Counters
    {
        std::int64_t downloads = 0; // bytes fetched over the network
        std::int64_t reused = 0;    // answered from a copy, or from a download on its way
    };

    static constexpr std::int64_t defaultMemoryLimit = 64'000'000;

    explicit FetchedFiles(std::shared_ptr<Shelf> shelf = {}, std::int64_t memoryLimit = defaultMemoryLimit);

    // The bytes of a Canvas file: its copy when there is one of this version, else its `url`
    // downloaded (the download's failure when that fails). `maxBytes` caps a download while it
    // streams and refuses a copy that is larger, as the download would (-1: no cap).
    QCoro::Task<CanvasResult<CanvasDownload>> file(CanvasFile file, std::int64_t maxBytes = -1);
    // The bytes at an address found in content, for a linked file without a Canvas id.
    QCoro::Task<CanvasResult<CanvasDownload>> address(QString address, std::int64_t maxBytes = -1);
    // A copy of the file at this version that needs no download; nothing otherwise.
    QCoro::Task<std::optional<QByteArray>> copyOf(CanvasFile file);

    Counters counters() const { return m_counters; }
    const std::shared_ptr<Shelf> &shelf() const { return m_shelf; }

    // The failure a download cut off at its size cap ends with, and the test for it (the only
    // cancellation a download makes itself; a time-out says so).
    static CanvasFailure tooLarge();
    static bool isTooLarge(const CanvasFailure &failure);

private:
    struct Pending;
    struct Held
    {
        std::optional<QString> updatedAt;
        std::optional<qint64> size;
        QByteArray bytes;
    };

    static QString keyOf(const CanvasFile &file);
    QCoro::Task<std::optional<QByteArray>> findCopy(CanvasFile file);
    std::optional<QByteArray> heldCopy(const QString &key, const CanvasFile *file) const;
    void hold(const QString &key, const CanvasFile *file, const QByteArray &bytes);
    QCoro::Task<CanvasResult<CanvasDownload>> fetch(QString key, std::optional<CanvasFile> file, QString address,
                                                    std::int64_t maxBytes);

    const std::shared_ptr<Shelf> m_shelf;
    const std::int64_t m_memoryLimit;
    std::int64_t m_heldBytes = 0;
    QHash<QString, Held> m_held;                        // downloads the shelf did not keep
    QHash<QString, std::shared_ptr<Pending>> m_pending; // downloads on their way
    QHash<QString, std::int64_t> m_tooLarge;            // cut off at this cap: no smaller cap tries again
    QHash<QString, CanvasFailure> m_failed;             // could not be fetched: not asked for again
    Counters m_counters;
};
