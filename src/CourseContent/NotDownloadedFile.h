// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasFailure.h"
#include "Canvas/CanvasFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A course file the last sync passed over on purpose: a kind nothing here reads (an archive, a
// video), one above the size cap, or one Canvas keeps locked; or one the school refuses for good
// (the student may not download it, or it is no longer on Canvas), which every sync asks for
// again. The course card lists it beside the downloaded files, says why, and opens its page on
// the school's site. The course folder keeps the list as "files_not_downloaded.json", rewritten
// by every sync that reaches the files.
struct NotDownloadedFile
{
    enum class Reason { archive, video, audio, unreadKind, tooLarge, locked, notAllowed, gone };

    static inline const QString fileName = QStringLiteral("files_not_downloaded.json");

    qint64 fileId = 0;
    QString displayName;
    Reason reason = Reason::unreadKind;
    std::optional<qint64> size;

    // Of a file nothing here reads: what kind it is.
    static Reason kindOf(const CanvasFile &file);
    // Of a file the school refused: why, when another try would get the same answer.
    static std::optional<Reason> refusalOf(const CanvasFailure &failure);
    // The school does not share the file (it was asked and said no).
    bool isRefused() const { return reason == Reason::notAllowed || reason == Reason::gone; }
    // Passed over for what the file is (its kind, its size): only a change of the file changes
    // that, so a later sync that finds its links unchanged need not ask for it again.
    bool isSettled() const { return !isRefused() && reason != Reason::locked; }
    // "Not downloaded: archives are not read", ….
    QString reasonText() const;

    static QByteArray encode(const QList<NotDownloadedFile> &files);
    // The list, or nothing when the bytes are not a list of entries of this shape.
    static std::optional<QList<NotDownloadedFile>> decode(const QByteArray &bytes);

    bool operator==(const NotDownloadedFile &) const = default;
};
