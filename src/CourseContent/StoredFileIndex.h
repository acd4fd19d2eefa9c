// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasFile.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

// Which Canvas file, at which version, each name of a course's files folder holds
// ("files_index.json" in the course folder). The folder keeps Canvas's own names (the study tools
// and the course card list it), yet two files may share a name and a file may change under its
// name: a stored copy stands for a file only when this record says it is that file at that
// "updated_at" and size (a record written before sizes were kept compares the date alone). A
// second file whose name is taken is stored as "Lecture (456).pdf" (its id). Names are compared
// in Unicode normalisation form C. Each entry also keeps the name Canvas shows the file by
// ("display_name"), which the course card lists instead of the stored name.
//
// A record that does not read whole counts as damaged: cut short, not an object, or an entry
// whose values are of the wrong kind (an id that is not a whole number that fits, an
// "updated_at" or "display_name" that is not text, a size that is not a whole number).
class StoredFileIndex
{
public:
    struct Entry
    {
        QString name; // as stored in the files folder
        qint64 fileId = 0;
        std::optional<QString> updatedAt;
        std::optional<qint64> size; // as Canvas reported it
        std::optional<QString> displayName;

        bool operator==(const Entry &) const = default;
    };

    static inline const QString fileName = QStringLiteral("files_index.json");

    struct Reading;

    // The course's record; empty when it is missing, without the entries that could not be read.
    // Any thread.
    static StoredFileIndex load(qint64 courseId);
    static Reading read(qint64 courseId);
    // Strict: nothing unless every entry reads.
    static std::optional<StoredFileIndex> decode(const QByteArray &bytes);
    // Every entry that reads whole; a damaged record says why.
    static Reading decodeWhatReads(const QByteArray &bytes);
    QByteArray encode() const;

    // The name the file is stored under: the one it holds when that still fits its Canvas name,
    // else its Canvas name ("/" made "_"), else "<stem> (<id>)<.ext>" while another file holds
    // that; nothing for a refused name (or both names held by others).
    std::optional<QString> nameFor(const CanvasFile &file) const;
    // Whether the copy stored under `name` is this file at this version.
    bool holdsCurrent(const QString &name, const CanvasFile &file) const;
    // The name under which a copy of this file at this version is recorded; nothing without one.
    std::optional<QString> currentName(const CanvasFile &file) const;
    // The file now lives under `name`; returns the entries it displaced: its own other names (a
    // file renamed on Canvas) and another file that held the name.
    QList<Entry> record(const QString &name, const CanvasFile &file);
    // The entry of the file that holds `name`, of another file than `fileId`; nothing when free.
    std::optional<Entry> otherHolder(const QString &name, qint64 fileId) const;
    // Forgets the file (it is no longer on Canvas); returns its entry.
    std::optional<Entry> forget(qint64 fileId);
    // Keeps the name Canvas shows the file by in its entries; true when that changed one.
    bool noteDisplayName(const CanvasFile &file);
    // Gives every entry without a display name an empty one (looked for, not found); true when
    // that changed one.
    bool markUnnamed();
    // The name Canvas shows the file stored under `name` by; nothing when not recorded.
    std::optional<QString> displayNameOf(const QString &name) const;

    static QString alternativeName(const QString &name, qint64 fileId);
    static bool sameName(const QString &a, const QString &b);

    const QList<Entry> &entries() const { return m_entries; }

private:
    const Entry *holder(const QString &name) const;
    static std::optional<Entry> entryOf(const std::string &name, const nlohmann::json &value);

    QList<Entry> m_entries; // in name order
};

// A record as read from disk: the entries that could be read, and why the rest could not.
struct StoredFileIndex::Reading
{
    StoredFileIndex index;
    std::optional<QString> problem; // nothing when the record was read whole (or is missing)
};
