// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "StudyTools/StudyToolHistoryEntry.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <atomic>
#include <memory>

// The saved study guides and index cards, newest first, kept in "study_tool_history.json" in the
// data folder. Callers change the list and then call save(); nothing else writes the file.
//
// Reading and writing the file happen on the store's own worker thread, one job after another,
// so a long history never stalls the window. The list starts empty and fills in when the file has
// been read (`isLoaded`); entries added before that stay in front of the loaded ones, and a save
// asked for before that waits for the load, so it never writes a partial list over the file.
//
// A file that cannot be read or has entries that do not decode is renamed aside
// ("study_tool_history.damaged-<time>.json") before anything is written, so a save never
// overwrites what could still be recovered by hand.
class StudyToolHistoryStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY entriesChanged)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY loadedChanged)
public:
    static inline const QString fileName = QStringLiteral("study_tool_history.json");
    // Between the file's base name and the time in the name of a copy set aside.
    static inline const QString damagedTag = QStringLiteral(".damaged-");

    // Created on first use with the file in the data folder.
    static StudyToolHistoryStore &shared();
    // The shared store when something has used it already, else nullptr (the wipe must not
    // create one just to empty it).
    static StudyToolHistoryStore *existing();
    static void setSharedForTesting(std::unique_ptr<StudyToolHistoryStore> store);

    // Starts reading `filePath` at once.
    explicit StudyToolHistoryStore(QString filePath, QObject *parent = nullptr);
    ~StudyToolHistoryStore() override;

    const QList<StudyToolHistoryEntry> &entries() const { return m_entries; }
    int count() const { return static_cast<int>(m_entries.size()); }
    bool isLoaded() const { return m_loaded; }
    QString filePath() const { return m_filePath; }

    // Memory only; observers are told. save() writes the file.
    void setEntries(QList<StudyToolHistoryEntry> entries);
    void insertAtFront(StudyToolHistoryEntry entry);
    // Removes every entry with this id.
    void removeEntries(const QUuid &id);

    // Writes the current list to the file in the background; a newer save supersedes one that
    // has not started yet. A failed write is logged and reported through saveFailed.
    void save();

    // The account is being deleted: empties the list, drops queued writes and a pending load, and
    // waits for a write already running, so no save puts deleted entries back on disk.
    void forgetAll();

    // Tests and shut-down: lets queued loads and writes finish and delivers their results.
    void waitForPendingWork();

Q_SIGNALS:
    void entriesChanged();
    void loadedChanged();
    void saveFailed(const QString &message);

private:
    struct Loaded;
    void finishLoad(const std::shared_ptr<Loaded> &loaded);
    void reportWriteFailure(const QString &message);

    QString m_filePath;
    QList<StudyToolHistoryEntry> m_entries;
    bool m_loaded = false;
    bool m_saveAfterLoad = false;
    bool m_discardLoad = false;
    bool m_holdSaves = false; // the damaged file could not be set aside
    QThreadPool m_worker;
    std::shared_ptr<std::atomic<quint64>> m_latestSave = std::make_shared<std::atomic<quint64>>(0);
};
