// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A course file the last sync passed over on purpose: a kind nothing here reads (an archive, a
// video), one above the size cap, or one Canvas keeps locked. The course card lists it beside the
// downloaded files, says why, and opens its page on the school's site. The course folder keeps
// the list as "files_not_downloaded.json", rewritten by every sync that reaches the files.
struct NotDownloadedFile
{
    enum class Reason { archive, video, audio, unreadKind, tooLarge, locked };

    static inline const QString fileName = QStringLiteral("files_not_downloaded.json");

    qint64 fileId = 0;
    QString displayName;
    Reason reason = Reason::unreadKind;
    std::optional<qint64> size;

    // Of a file nothing here reads: what kind it is.
    static Reason kindOf(const CanvasFile &file);
    // "Not downloaded: archives are not read", ….
    QString reasonText() const;

    static QByteArray encode(const QList<NotDownloadedFile> &files);
    // The list, or nothing when the bytes are not a list of entries of this shape.
    static std::optional<QList<NotDownloadedFile>> decode(const QByteArray &bytes);

    bool operator==(const NotDownloadedFile &) const = default;
};
