// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Where a save dialog starts and what it chose.
namespace SaveLocation {

// The folder of `sourceFile` when that is a local file whose folder exists (an export goes
// beside the document it came from), else the home folder. A file address either way.
QUrl startFolder(const QUrl &sourceFile = {});

// The chosen file as a local path: a file address, or a bare absolute path, which Qt's own
// dialog hands back without the "file" scheme. Nothing for any other address.
std::optional<QString> localPath(const QUrl &chosen);

} // namespace SaveLocation
