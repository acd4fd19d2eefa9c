// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

// Start-up care of a folder that holds only the student's files (the data root, the config root):
//   - privacy: group and other lose every access right, on the folder itself and everything
//     below it, so files written before files were made owner-only (0644) become 0600 and
//     folders (0755) become 0700. Owner rights are neither taken away nor given (a folder made
//     read-only stays read-only), and nothing that belongs to another user or lies behind a
//     symbolic link is touched;
//   - leftovers: a kill between AtomicFile's temporary copy and its rename leaves "name.XXXXXX"
//     beside the file. Such a copy is removed when "name" is one of the files the application
//     writes whole (`ownFiles`), the suffix is exactly six letters or digits, the file is ours
//     and it has not been touched for `leftoverAge` (a second window may be writing it now).
//
// `ownFiles` are paths relative to the root in which "*" stands for any run of characters
// within one folder or file name ("courses/*/submissions.json").
namespace DataFolderTidy {

struct Report
{
    int modesFixed = 0;
    int leftoversRemoved = 0;
};

// How long a leftover lies untouched before it is taken for one: a second window may be writing
// it now. The calendar folders' own leftovers wait as long.
inline constexpr std::chrono::seconds leftoverMinimumAge{60};

Report run(const QString &root, const QStringList &ownFiles, std::chrono::seconds leftoverAge = leftoverMinimumAge);

} // namespace DataFolderTidy
