// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Where a save or open dialog starts and what it chose.
namespace SaveLocation {

// Where a dialog for a kind of file ("pdf", "markdown", "openPdf") starts: the folder last used
// for that kind while it still exists, else the Documents folder where the desktop names one,
// else the home folder. A file address either way; never the folder the app was started from.
QUrl startFolder(const QString &kind);
// The student chose `chosen` (a file) for `kind`: the next dialog of that kind starts in its
// folder. Anything but a local file is not remembered.
void rememberFolder(const QString &kind, const QUrl &chosen);

// The chosen file as a local path: a file address, or a bare absolute path, which Qt's own
// dialog hands back without the "file" scheme. Nothing for any other address.
std::optional<QString> localPath(const QUrl &chosen);

} // namespace SaveLocation
