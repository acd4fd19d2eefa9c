// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StudyTools/StudyToolHistoryStore.h"

#include "Platform/AtomicFile.h"
#include "Platform/Paths.h"
#include "StudyTools/StudyToolsLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

namespace {

// Holds the one shared store in a function-local static, so shared(), existing() and
// setSharedForTesting all read and replace the same pointer; nothing is built until shared() first
// asks for it.
std::unique_ptr<StudyToolHistoryStore> &sharedSlot()
{
    static std::unique_ptr<StudyToolHistoryStore> store;
    return store;
}

// Builds a sibling path of the form "<folder>/<complete base name>.damaged-<UTC time to the
// second>.json". If a file of that name already exists, "-2", "-3" and so on are added until the
// name is free, so two set-asides in the same second never rename onto each other.
QString asideName(const QString &filePath)
{
    const QFileInfo info(filePath);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString candidate = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + StudyToolHistoryStore::damagedTag
                        + stamp + QStringLiteral(".json");
    for (int n = 2; QFileInfo::exists(candidate); ++n) {
        candidate = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + StudyToolHistoryStore::damagedTag + stamp
                    + QLatin1Char('-') + QString::number(n) + QStringLiteral(".json");
    }
    return candidate;
}

} // namespace

// Carries what the load found from the worker thread to the store's own thread; setAsideFailed
// marks a damaged file that could not be renamed.
struct StudyToolHistoryStore::Loaded
{
    QList<StudyToolHistoryEntry> entries;
    bool setAsideFailed = false;
};

StudyToolHistoryStore &StudyToolHistoryStore::shared()
{
    auto &slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<StudyToolHistoryStore>(Paths::dataPath(fileName));
    return *slot;
}

StudyToolHistoryStore *StudyToolHistoryStore::existing()
{
    return sharedSlot().get();
}

void StudyToolHistoryStore::setSharedForTesting(std::unique_ptr<StudyToolHistoryStore> store)
{
    sharedSlot() = std::move(store);
}

StudyToolHistoryStore::StudyToolHistoryStore(QString filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
{
    // One thread: the load and every write run in the order they were asked for.
    m_worker.setMaxThreadCount(1);
    // The load is the first job on the single-thread pool, so any save queued later runs only
    // after it.
    m_worker.start([this, path = m_filePath] {
        auto loaded = std::make_shared<Loaded>();
        QFile file(path);
        // A missing file still ends in finishLoad with an empty Loaded, so isLoaded turns true and
        // waiting saves go ahead.
        if (!file.exists()) {
            // First use: nothing to read.
        } else {
            StudyToolHistoryFile::Decoded decoded;
            if (file.open(QIODevice::ReadOnly)) {
                decoded = StudyToolHistoryFile::decode(file.readAll());
                file.close();
            } else {
                // A file that exists but cannot be opened counts as unreadable, so it is renamed
                // aside like one that fails to decode.
                decoded.unreadable = true;
            }
            // Entries that decoded are kept even from a damaged file; the next save writes them to
            // a fresh file, while the original stays under its aside name.
            loaded->entries = std::move(decoded.entries);
            if (decoded.damaged()) {
                const QString aside = asideName(path);
                if (QFile::rename(path, aside)) {
                    qCWarning(lcStudyTools).noquote()
                        << QStringLiteral("⚠️ [StudyTools] History file damaged (%1 entries skipped) — kept as %2")
                               .arg(decoded.rejectedEntries)
                               .arg(QFileInfo(aside).fileName());
                } else {
                    // The damaged file still sits under the real name, so this flag later makes
                    // every save refuse rather than overwrite it.
                    loaded->setAsideFailed = true;
                    qCWarning(lcStudyTools).noquote()
                        << "❌ [StudyTools] History file damaged and could not be set aside — not saving over it";
                }
            }
        }
        // The result goes back as a queued call, so m_entries and the flags are only ever touched
        // on the store's own thread.
        QMetaObject::invokeMethod(this, [this, loaded] { finishLoad(loaded); }, Qt::QueuedConnection);
    });
}

StudyToolHistoryStore::~StudyToolHistoryStore()
{
    // Blocks until the running and queued jobs end, since each one captured this.
    m_worker.waitForDone();
}

void StudyToolHistoryStore::finishLoad(const std::shared_ptr<Loaded> &loaded)
{
    // Only the first load result is taken.
    if (m_loaded)
        return;
    m_loaded = true;
    m_holdSaves = loaded->setAsideFailed;
    // After forgetAll the loaded entries are dropped. Otherwise they go behind anything added
    // meanwhile: with A inserted before the load and B, C in the file, the list becomes A, B, C.
    if (!m_discardLoad && !loaded->entries.isEmpty()) {
        // Entries added meanwhile are newer than anything on disk.
        m_entries.append(loaded->entries);
        Q_EMIT entriesChanged();
    }
    Q_EMIT loadedChanged();
    if (m_saveAfterLoad) {
        m_saveAfterLoad = false;
        // A save asked for before the load ran is carried out now, once, with the merged list.
        save();
    }
}

void StudyToolHistoryStore::setEntries(QList<StudyToolHistoryEntry> entries)
{
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

void StudyToolHistoryStore::insertAtFront(StudyToolHistoryEntry entry)
{
    m_entries.prepend(std::move(entry));
    Q_EMIT entriesChanged();
}

void StudyToolHistoryStore::removeEntries(const QUuid &id)
{
    // removeIf returns how many entries went; observers hear of it only when at least one did.
    if (m_entries.removeIf([&id](const StudyToolHistoryEntry &entry) { return entry.id == id; }) > 0)
        Q_EMIT entriesChanged();
}

void StudyToolHistoryStore::save()
{
    if (!m_loaded) {
        // However many saves come before the load, they collapse into this one flag.
        m_saveAfterLoad = true;
        return;
    }
    if (m_holdSaves) {
        reportWriteFailure(QStringLiteral("The history file is damaged and could not be set aside."));
        return;
    }
    // Each save takes the next number from the shared counter and copies the list. A job whose
    // number is no longer the latest returns without writing: with save 1 still queued when save 2
    // is asked for, job 1 sees 2 and skips, and job 2 writes the newer list.
    const quint64 ticket = ++*m_latestSave;
    m_worker.start([this, ticket, latest = m_latestSave, entries = m_entries, path = m_filePath] {
        if (latest->load() != ticket)
            return; // a newer save will write a newer list
        const QByteArray bytes = StudyToolHistoryFile::encode(entries);
        const StorageResult written = AtomicFile::write(path, bytes);
        if (!written) {
            const QString message = AtomicFile::message(written.error());
            // The failure is reported on the store's thread, where the saveFailed signal is
            // emitted.
            QMetaObject::invokeMethod(this, [this, message] { reportWriteFailure(message); }, Qt::QueuedConnection);
        }
    });
}

void StudyToolHistoryStore::reportWriteFailure(const QString &message)
{
    qCWarning(lcStudyTools).noquote() << "❌ [StudyTools] Saving the history failed:" << message;
    Q_EMIT saveFailed(message);
}

void StudyToolHistoryStore::forgetAll()
{
    // forgetAll bumps the counter, so every queued save now sees a newer number and skips.
    // waitForDone also lets a pending load finish, and its finishLoad then drops the loaded
    // entries because m_discardLoad is set.
    ++*m_latestSave; // queued writes find themselves superseded
    m_discardLoad = true;
    m_saveAfterLoad = false;
    m_worker.waitForDone();
    if (!m_entries.isEmpty()) {
        m_entries.clear();
        Q_EMIT entriesChanged();
    }
}

void StudyToolHistoryStore::waitForPendingWork()
{
    m_worker.waitForDone();
    // Runs the queued finishLoad and failure reports now, rather than at some later pass of the
    // event loop.
    QCoreApplication::sendPostedEvents(this);
}
