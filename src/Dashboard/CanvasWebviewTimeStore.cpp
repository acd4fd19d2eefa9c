// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/CanvasWebviewTimeStore.h"

#include "Platform/AtomicFile.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <mutex>
#include <utility>
#include <nlohmann/json.hpp>

// Messages from this file go under this category: recorded sessions and the conversion at info
// level, write failures and kept-aside files at warning level.
VEMPARISTO_LOG_CATEGORY(lcWebviewTime, "com.vemparisto.analytics", "WebviewTime")

using nlohmann::json;

// The cached state of one file, used on the main thread. Each key it decodes is removed from
// `rest`, so writing them back together rebuilds the whole file.
struct CanvasWebviewTimeStore::Contents
{
    QString path;
    std::optional<QList<FocusSessionEntry>> entries; // none when absent or unreadable
    // Set when the file had the entries key, even one that failed to decode, or when entries were
    // recorded or saved. Migration checks this flag, not `entries`.
    bool entriesStored = false;
    QMap<QString, double> totals;
    bool totalsOwned = false; // the totals key is written from `totals` (it decoded, or a record replaced it)
    json rest = json::object(); // every other key, and totals that did not decode, written back as found
};

// What the worker thread shares with the store. The store hands over the newest contents; the
// worker takes them, so a write waiting in line always writes the latest state.
struct CanvasWebviewTimeStore::Writer
{
    // A copy of Contents taken when a write is asked for, so the worker never touches the main
    // thread's cache.
    struct Job
    {
        QString path;
        QList<FocusSessionEntry> entries;
        QMap<QString, double> totals;
        bool totalsOwned = false;
        json rest;
    };

    // Guards pending, unreadable and last, which both the store and the worker use.
    std::mutex mutex;
    // Only the newest job is kept. A second scheduleWrite before the worker takes the first
    // replaces it, and one run writes the latest.
    std::optional<Job> pending;
    // The bytes of a file that could not be read, copied aside before the first write replaces
    // it; an empty array when the file could not even be opened.
    std::optional<QByteArray> unreadable;
    // The result of the latest finished run, which flush returns. A failure stays here until a
    // later run succeeds.
    StorageResult last;

    void run();
};

// A read done on the worker, for the main thread to take.
struct CanvasWebviewTimeStore::Preloaded
{
    // Filled by the worker's read. contents() takes it only when its path still matches the
    // current file path.
    std::unique_ptr<Contents> contents;
    std::optional<QByteArray> unreadable;
};

namespace {

// A missing or null key is no id and leaves ok alone. A present value that is not an integer, such
// as a string or 3.5, clears ok, so the caller rejects the whole entry.
std::optional<qint64> optionalId(const json &object, const char *key, bool &ok)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number_integer()) {
        ok = false;
        return std::nullopt;
    }
    return it->get<qint64>();
}

// One malformed element makes the whole list undecodable, so a damaged file is never half-read.
std::optional<QList<FocusSessionEntry>> decodeEntries(const json &value)
{
    if (!value.is_array())
        return std::nullopt;
    QList<FocusSessionEntry> entries;
    entries.reserve(qsizetype(value.size()));
    for (const json &element : value) {
        if (!element.is_object())
            return std::nullopt;
        const auto date = element.find("date");
        const auto duration = element.find("duration");
        const auto timestamp = element.find("timestamp");
        if (date == element.end() || !date->is_string() || duration == element.end() || !duration->is_number()
            || timestamp == element.end() || !timestamp->is_number())
            return std::nullopt;
        bool ok = true;
        FocusSessionEntry entry;
        entry.date = QString::fromStdString(date->get<std::string>());
        entry.duration = duration->get<double>();
        entry.timestamp = timestamp->get<double>();
        entry.assignmentId = optionalId(element, "assignmentId", ok);
        entry.courseId = optionalId(element, "courseId", ok);
        if (!ok)
            return std::nullopt;
        entries.append(std::move(entry));
    }
    return entries;
}

// Refuses the whole list when any duration or timestamp is NaN or infinite, which JSON cannot
// hold. Absent ids are left out rather than written as null.
std::optional<json> encodeEntries(const QList<FocusSessionEntry> &entries)
{
    json array = json::array();
    for (const FocusSessionEntry &entry : entries) {
        if (!std::isfinite(entry.duration) || !std::isfinite(entry.timestamp))
            return std::nullopt;
        json object{{"date", entry.date.toStdString()}, {"duration", entry.duration}};
        if (entry.assignmentId)
            object["assignmentId"] = *entry.assignmentId;
        if (entry.courseId)
            object["courseId"] = *entry.courseId;
        object["timestamp"] = entry.timestamp;
        array.push_back(std::move(object));
    }
    return array;
}

// Every value must be a number. One bad day rejects the whole map, which leaves the raw value in
// rest.
std::optional<QMap<QString, double>> decodeTotals(const json &value)
{
    if (!value.is_object())
        return std::nullopt;
    QMap<QString, double> totals;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!it.value().is_number())
            return std::nullopt;
        totals.insert(QString::fromStdString(it.key()), it.value().get<double>());
    }
    return totals;
}

json encodeTotals(const QMap<QString, double> &totals)
{
    json object = json::object();
    for (auto it = totals.begin(); it != totals.end(); ++it)
        object[it.key().toStdString()] = it.value();
    return object;
}

// Keeps fractional seconds: 1500 ms since the epoch gives 1.5.
double secondsSince1970(const QDateTime &instant)
{
    return double(instant.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

// The application-wide store, on the default path and the system clock. It is the only instance
// that converts old totals, and it does so on its first load.
CanvasWebviewTimeStore &CanvasWebviewTimeStore::shared()
{
    static CanvasWebviewTimeStore *instance = [] {
        auto *store = new CanvasWebviewTimeStore;
        // Old day totals are converted as soon as the file is read, before any figure is given.
        store->m_migrateOnLoad = true;
        return store;
    }();
    return *instance;
}

CanvasWebviewTimeStore::CanvasWebviewTimeStore(QString filePath, Clock clock)
    : m_filePath(std::move(filePath)), m_clock(std::move(clock)), m_writer(std::make_shared<Writer>())
{
    // One thread: writes land in the order they were asked for.
    m_worker.setMaxThreadCount(1);
}

// Resolved on every call, so a change to the data folder is seen by contents(), which rereads when
// the path differs from the cached one.
QString CanvasWebviewTimeStore::filePath() const
{
    return m_filePath.isEmpty() ? Paths::dataPath(fileName) : m_filePath;
}

QDateTime CanvasWebviewTimeStore::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QString CanvasWebviewTimeStore::dayKey(const QDate &date)
{
    // Four-digit year, two-digit month and day, whatever the locale's digits.
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

// Only the canonical form counts. A string that QDate accepts but that dayKey would print
// differently is rejected, so every day key has one spelling and sorts by date.
std::optional<QDate> CanvasWebviewTimeStore::parseDayKey(const QString &key)
{
    const QDate date = QDate::fromString(key, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid() || dayKey(date) != key)
        return std::nullopt;
    return date;
}

// A file that exists but cannot be read leaves its bytes in `unreadable` for the first write to
// keep aside.
std::unique_ptr<CanvasWebviewTimeStore::Contents> CanvasWebviewTimeStore::readContents(const QString &path,
                                                                                       std::optional<QByteArray> &unreadable)
{
    using Store = CanvasWebviewTimeStore;
    // There are four outcomes. No file gives empty contents and no unreadable bytes. A file that
    // will not open gives an empty unreadable array. Bytes that are not a JSON object are kept
    // whole. A valid object with a bad entries or totals value is kept whole too, but still
    // loaded.
    auto contents = std::make_unique<Store::Contents>();
    contents->path = path;
    unreadable.reset();
    QFile file(path);
    if (!file.exists())
        return contents;
    if (!file.open(QIODevice::ReadOnly)) {
        unreadable = QByteArray();
        return contents;
    }
    const QByteArray raw = file.readAll();
    // Parses without exceptions; a failure comes back as a discarded value.
    json document = json::parse(raw.constBegin(), raw.constEnd(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        unreadable = raw;
        return contents;
    }
    bool damaged = false;
    // The key is marked stored even when its value fails to decode, so migration will not
    // overwrite it. It is removed from document either way, so rest never carries it.
    if (const auto it = document.find(Store::entriesUDKey.toStdString()); it != document.end()) {
        contents->entriesStored = true;
        contents->entries = decodeEntries(*it);
        damaged = !contents->entries;
        document.erase(it);
    }
    // Decoded totals leave the document and are written from `totals`. Undecodable ones stay in
    // rest and are written back unchanged until record replaces them.
    if (const auto it = document.find(Store::legacyUDKey.toStdString()); it != document.end()) {
        if (auto totals = decodeTotals(*it)) {
            contents->totals = std::move(*totals);
            contents->totalsOwned = true;
            document.erase(it);
        } else {
            damaged = true;
        }
    }
    if (damaged)
        unreadable = raw;
    contents->rest = std::move(document);
    return contents;
}

void CanvasWebviewTimeStore::Writer::run()
{
    std::optional<Job> job;
    std::optional<QByteArray> keepAside;
    {
        const std::lock_guard lock(mutex);
        // Taking the job empties pending, so the next scheduleWrite starts a new run. keepAside is
        // copied so the file work below runs without the lock.
        job.swap(pending);
        keepAside = unreadable;
    }
    if (!job)
        return; // an earlier run wrote these contents already

    // Logs the error and stores it for flush. Each failure path returns before the main file is
    // written.
    const auto fail = [this](StorageError error) {
        qCWarning(lcWebviewTime).noquote() << "❌ [WebviewTime] Could not record study time:"
                                           << storageErrorMessage(error);
        const std::lock_guard lock(mutex);
        last = std::unexpected(error);
    };

    if (keepAside) {
        // Keep what could not be read before anything replaces it.
        const QFileInfo info(job->path);
        // The UTC stamp gives each kept copy its own name: base name, tag and stamp, then the
        // original suffix, in the same folder.
        const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz"));
        const QString aside = info.dir().filePath(info.completeBaseName() + CanvasWebviewTimeStore::unreadableTag + stamp
                                                  + QStringLiteral(".") + info.suffix());
        QByteArray raw = *keepAside;
        // An empty array stands for a file that would not open on load, so it is tried again here.
        // A second failure gives permissionDenied.
        if (raw.isEmpty()) {
            QFile file(job->path);
            if (!file.open(QIODevice::ReadOnly))
                return fail(StorageError::permissionDenied);
            raw = file.readAll();
        }
        // If the copy fails, unreadable stays set and the file is not replaced, so the next run
        // tries the copy again first.
        if (auto kept = AtomicFile::write(aside, raw); !kept)
            return fail(kept.error());
        qCWarning(lcWebviewTime).noquote() << "⚠️ [WebviewTime] Kept an unreadable study-time file aside as"
                                           << QFileInfo(aside).fileName();
        const std::lock_guard lock(mutex);
        // Cleared only after the copy is on disk, so later writes do not copy the new file aside.
        unreadable.reset();
    }

    // The keys the store does not decode come first. Entries are always written; totals only when
    // owned.
    json document = std::move(job->rest);
    const auto entries = encodeEntries(job->entries);
    if (!entries)
        return fail(StorageError::other);
    document[CanvasWebviewTimeStore::entriesUDKey.toStdString()] = *entries;
    if (job->totalsOwned)
        document[CanvasWebviewTimeStore::legacyUDKey.toStdString()] = encodeTotals(job->totals);
    if (auto written = AtomicFile::write(job->path, QByteArray::fromStdString(document.dump())); !written)
        return fail(written.error());
    const std::lock_guard lock(mutex);
    // Success clears any earlier failure.
    last = {};
}

CanvasWebviewTimeStore::~CanvasWebviewTimeStore()
{
    // Queued writes and any preload finish before the store goes away.
    m_worker.waitForDone();
}

CanvasWebviewTimeStore::Contents &CanvasWebviewTimeStore::contents() const
{
    const QString path = filePath();
    // Reads again when nothing is cached or the data path changed since the cache was made.
    if (!m_contents || m_contents->path != path) {
        std::unique_ptr<Contents> read;
        std::optional<QByteArray> unreadable;
        if (m_preload.isValid()) {
            // A read on the worker runs after the writes queued before it: it saw them.
            m_preload.waitForFinished();
            m_preload = QFuture<void>();
            // A preload for an old path is dropped, and the file is read again below on the main
            // thread.
            if (const auto preloaded = std::exchange(m_preloaded, nullptr);
                preloaded && preloaded->contents && preloaded->contents->path == path) {
                read = std::move(preloaded->contents);
                unreadable = std::move(preloaded->unreadable);
            }
        }
        // The data folder moved: what is queued belongs to the old file.
        m_worker.waitForDone();
        // unreadable is writer state shared with the worker, so it is replaced under the writer's
        // mutex.
        const std::lock_guard lock(m_writer->mutex);
        if (read) {
            m_contents = std::move(read);
            m_writer->unreadable = std::move(unreadable);
        } else {
            m_contents = readContents(path, m_writer->unreadable);
        }
    }
    // Cleared before migrating, because migration calls contents() and saveEntries again. This
    // happens once, on the shared store's first access.
    if (m_migrateOnLoad) {
        m_migrateOnLoad = false;
        // The conversion changes the cache and writes it, so it needs the non-const store.
        const_cast<CanvasWebviewTimeStore *>(this)->migrateLegacyTotals();
    }
    return *m_contents;
}

bool CanvasWebviewTimeStore::isLoaded() const
{
    // True only when the cache matches the current path, so a moved data folder counts as not
    // loaded.
    return m_contents && m_contents->path == filePath();
}

QFuture<void> CanvasWebviewTimeStore::preload()
{
    if (isLoaded())
        return QtFuture::makeReadyFuture();
    // A read already in flight is shared rather than started twice.
    if (m_preload.isValid())
        return m_preload;
    auto preloaded = std::make_shared<Preloaded>();
    m_preloaded = preloaded;
    // Runs on the one-thread pool, after any queued write. The shared_ptr keeps the result alive
    // if forget drops the store's handle first.
    m_preload = QtConcurrent::run(&m_worker, [preloaded, path = filePath()] {
        preloaded->contents = readContents(path, preloaded->unreadable);
    });
    return m_preload;
}

void CanvasWebviewTimeStore::scheduleWrite()
{
    // Callers have built m_contents through contents() first. Absent entries are written as an
    // empty list.
    const Contents &current = *m_contents;
    Writer::Job job{current.path, current.entries.value_or(QList<FocusSessionEntry>{}), current.totals,
                    current.totalsOwned, current.rest};
    bool start = false;
    {
        const std::lock_guard lock(m_writer->mutex);
        // A run is started only when none is waiting; otherwise the waiting run picks up this
        // newer job.
        start = !m_writer->pending;
        m_writer->pending = std::move(job);
    }
    if (start)
        m_worker.start([writer = m_writer] { writer->run(); });
}

// Waits for every queued write, then reports the latest run's result. An earlier failure is still
// reported if no later run succeeded.
StorageResult CanvasWebviewTimeStore::flush()
{
    m_worker.waitForDone();
    const std::lock_guard lock(m_writer->mutex);
    return m_writer->last;
}

// Drops the cache and any preload once the worker is idle, so the next access reads the file
// again.
void CanvasWebviewTimeStore::forget()
{
    m_worker.waitForDone();
    m_preload = QFuture<void>();
    m_preloaded.reset();
    m_contents.reset();
}

StorageResult CanvasWebviewTimeStore::record(std::optional<qint64> assignmentId, std::optional<qint64> courseId,
                                             const QDateTime &date, double duration)
{
    // A NaN duration fails the >= test, so it is dropped quietly, as are durations below
    // minimumDuration. Nothing is written, and the result is success.
    if (!(duration >= minimumDuration) || !std::isfinite(duration))
        return {};
    // The day key comes from the local calendar date, while the timestamp is the absolute instant.
    const QString key = dayKey(date.toLocalTime().date());
    const double timestamp = secondsSince1970(date);
    if (!std::isfinite(timestamp))
        return std::unexpected(StorageError::other);
    Contents &current = contents();
    if (!current.entries)
        current.entries.emplace();
    current.entries->append({key, duration, assignmentId, courseId, timestamp});
    current.entriesStored = true;
    if (!current.totalsOwned) {
        // Totals that did not decode are replaced (the file was kept aside on load).
        current.rest.erase(legacyUDKey.toStdString());
        current.totalsOwned = true;
    }
    // The day's total grows with each entry: two 600 s sessions on one day store 1200 under that
    // key.
    current.totals[key] += duration;
    // The write goes to the worker. A disk failure shows only through flush, not through this
    // result.
    scheduleWrite();
    qCInfo(lcWebviewTime).noquote() << QStringLiteral("⏱ [WebviewTime] Recorded %1s on %2 (assignment: %3)")
                                           .arg(QString::number(duration, 'f', 0), key,
                                                assignmentId ? QString::number(*assignmentId)
                                                             : QStringLiteral("none"));
    return {};
}

QList<FocusSessionEntry> CanvasWebviewTimeStore::loadEntries() const
{
    return contents().entries.value_or(QList<FocusSessionEntry>{});
}

// Replaces the entry list whole and leaves the totals as they are. A non-finite value rejects the
// list before the cache changes.
StorageResult CanvasWebviewTimeStore::saveEntries(const QList<FocusSessionEntry> &entries)
{
    for (const FocusSessionEntry &entry : entries) {
        if (!std::isfinite(entry.duration) || !std::isfinite(entry.timestamp))
            return std::unexpected(StorageError::other);
    }
    Contents &current = contents();
    current.entries = entries;
    current.entriesStored = true;
    scheduleWrite();
    return {};
}

QMap<QString, double> CanvasWebviewTimeStore::loadDayTotals() const
{
    return contents().totals;
}

double CanvasWebviewTimeStore::todayTotal() const
{
    // A day with no key counts as 0.
    return contents().totals.value(dayKey(now().toLocalTime().date()), 0.0);
}

double CanvasWebviewTimeStore::weekTotal() const
{
    const QDate today = now().toLocalTime().date();
    const int firstWeekday = int(QLocale().firstDayOfWeek());
    // Counts the days back to the week's first day. With Monday first (1) on a Wednesday (3): (3 -
    // 1 + 7) % 7 = 2. With Sunday first (7): (3 - 7 + 7) % 7 = 3.
    const int back = (today.dayOfWeek() - firstWeekday + 7) % 7;
    const QDate weekStart = today.addDays(-back);
    double total = 0;
    // Well-formed keys sort by date, so the week's days are those from its first key on.
    const QMap<QString, double> &totals = contents().totals;
    for (auto it = totals.lowerBound(dayKey(weekStart)); it != totals.end(); ++it) {
        const auto day = parseDayKey(it.key());
        // Keys that are not canonical can still sort after weekStart, so each one is parsed and
        // checked.
        if (day && *day >= weekStart)
            total += it.value();
    }
    return total;
}

// Turns each day total into one entry, timed at that day's local start, with no assignment or
// course.
void CanvasWebviewTimeStore::migrateLegacyTotals()
{
    const Contents &current = contents();
    // Any stored entries value, even an empty or unreadable one, means the conversion has run.
    if (current.entriesStored || current.totals.isEmpty())
        return;
    QList<FocusSessionEntry> entries;
    for (auto it = current.totals.begin(); it != current.totals.end(); ++it) {
        const auto day = parseDayKey(it.key());
        // Keys that are not well-formed day keys are left out of the entries but stay in totals.
        if (!day)
            continue;
        entries.append({it.key(), it.value(), std::nullopt, std::nullopt, secondsSince1970(day->startOfDay())});
    }
    // Once per installation, before anything is shown: on disk before the next launch looks.
    if (!saveEntries(entries) || !flush())
        return;
    // Reached only when both the save and the flush succeeded. On failure nothing is logged, and
    // the next launch reads the file again and retries the conversion.
    qCInfo(lcWebviewTime).noquote()
        << QStringLiteral("🔄 [WebviewTime] Migrated %1 legacy day entries to structured format").arg(entries.size());
}
