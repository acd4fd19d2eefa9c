// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Everything the application keeps of the student below the data root, in one list: the start-up
// tidy step clears leftover temporary copies of the files written whole, and "Delete Account"
// removes every entry. An area that starts keeping something new below the data root adds it here.
namespace StudentFiles {

struct Entry
{
    // A file or folder right below the data root; "*" stands for any run of characters within the
    // name ("study_tool_history.damaged-*.json").
    QString name;
    // The files of the entry that the application writes whole (through AtomicFile), as paths
    // relative to the data root in which "*" stays within one name ("courses/*/sync_meta.json"):
    // a kill between the temporary copy and its rename leaves the copy beside them. Only names the
    // application chooses itself: a course file keeps the school's name, which may well end in a
    // dot and six letters.
    QStringList writtenWhole;
};

// The web profiles' folder ("web"), the study browser's among them: its own wipe removes it.
extern const QString &studyBrowserEntry;

const QList<Entry> &dataEntries();

// Every `writtenWhole` pattern of the data root, and the config root's files written whole.
QStringList atomicDataFiles();
QStringList atomicConfigFiles();

} // namespace StudentFiles
