// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Tutor/Session/AIStudyTool.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <nlohmann/json_fwd.hpp>

// One saved study-tool output. Times are kept as the file holds them, seconds since
// 2001-01-01 00:00:00 UTC, so a load and a save leave them exactly as they were.
struct StudyToolHistoryEntry
{
    QUuid id;
    double timestamp = 0; // seconds since the 2001 reference date
    AIStudyTool tool = AIStudyTool::studyGuide;
    QString content;
    QString courseName;
    QStringList materialTitles;
    std::optional<double> cardWidthInches;   // index cards only
    std::optional<double> cardHeightInches;  // index cards only
    std::optional<bool> cardDoubleSided;     // index cards only

    friend bool operator==(const StudyToolHistoryEntry &, const StudyToolHistoryEntry &) = default;

    QDateTime dateTime() const;
    static double referenceSeconds(const QDateTime &when);
};

namespace StudyToolHistoryFile {

// The history read back: the entries that decoded, in file order, and whether anything in the
// file had to be passed over (bytes that are no JSON array, or entries that were rejected).
struct Decoded
{
    QList<StudyToolHistoryEntry> entries;
    int rejectedEntries = 0;
    bool unreadable = false;

    bool damaged() const { return unreadable || rejectedEntries > 0; }
};

// One entry, or nothing when a required key is missing, a value has the wrong type, the tool is
// not one of the three, or the id is not a canonical UUID.
std::optional<StudyToolHistoryEntry> decodeEntry(const nlohmann::json &object);
nlohmann::json encodeEntry(const StudyToolHistoryEntry &entry);

// Entry by entry: one bad entry is skipped, the others stay.
Decoded decode(const QByteArray &bytes);
// A compact JSON array, the card keys left out when absent.
QByteArray encode(const QList<StudyToolHistoryEntry> &entries);

// "8-4-4-4-12" hexadecimal digits in upper case, as the file stores ids.
QString idText(const QUuid &id);

} // namespace StudyToolHistoryFile
