// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Annotator/AnnotationModel.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

// One completed annotation run as the history keeps it, and its file format: one compact JSON
// object per file, named "<ID>.json" with the upper-case UUID, "/" written "\/", the date as
// seconds since 2001-01-01 00:00 UTC.
struct AnnotationHistoryEntry
{
    struct SavedAnnotation
    {
        QUuid id;
        QString type; // an AnnotationType raw value, as written
        QString highlight;
        QString note;
        QString pageHint;
        std::int64_t order = 0;

        friend bool operator==(const SavedAnnotation &, const SavedAnnotation &) = default;
    };

    QUuid id;
    QString fileName;
    QString provider; // "Claude" or "OpenAI": what the run asked for
    QString style;    // "student", "critical", "exam", "vocab"
    // The model the replies named as having written the notes; empty in entries written before
    // it was kept (and when no reply named one), where the provider's model stands in.
    QString model;
    std::int64_t annotationCount = 0;
    QDateTime date;
    // The PDF this run was made on: on this system the UTF-8 bytes of its absolute path. Entries
    // written elsewhere may hold other bytes, which simply never resolve.
    std::optional<QByteArray> pdfBookmark;
    QList<SavedAnnotation> annotations;

    friend bool operator==(const AnnotationHistoryEntry &, const AnnotationHistoryEntry &) = default;

    // The model that wrote the notes, as the history and the exports name it.
    QString modelText() const;

    static SavedAnnotation saved(const AIAnnotation &annotation);
    // Exact raw value, or a key idea for any other text.
    static AIAnnotation restored(const SavedAnnotation &saved);

    // "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX.json"
    static QString fileNameFor(const QUuid &id);
    static bool isHistoryFileName(const QString &name);

    QByteArray encoded() const;
    // Every listed key is required except "pdfBookmark" and "model"; a missing key or a wrong
    // JSON type makes the whole file unreadable.
    static std::optional<AnnotationHistoryEntry> decoded(const QByteArray &json);

    // The bookmark of a PDF at `absolutePath`, and the path a bookmark stands for (none for a
    // bookmark that is not one of ours).
    static QByteArray bookmarkFor(const QString &absolutePath);
    static std::optional<QString> pathOfBookmark(const QByteArray &bookmark);
};

namespace HistoryDates {
// Seconds since 2001-01-01 00:00:00 UTC, with fraction.
double secondsSinceReference(const QDateTime &date);
QDateTime fromSecondsSinceReference(double seconds);
} // namespace HistoryDates
