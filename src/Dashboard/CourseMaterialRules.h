// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasDiscussionTopic.h"
#include "Canvas/CanvasModuleItem.h"
#include "Canvas/CanvasPage.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QUrl>

#include <optional>

// What the Course Material tab and its cards decide, apart from drawing: when a course is stale,
// which icon and colour a file or module item gets, the size and date texts, the previews, and
// which Canvas address a page, topic, syllabus or module item opens in the tutor.
namespace CourseMaterialRules {

// A course synced longer ago than this is synced again when the tab is shown.
inline constexpr qint64 staleAfterSeconds = 3600;
inline constexpr qsizetype syllabusPreviewLength = 2000;
inline constexpr qsizetype topicPreviewLength = 200;

// Never synced, or synced strictly more than an hour before `now`.
bool needsRefresh(const std::optional<QDateTime> &lastSynced, const QDateTime &now);

// The extension after the last dot of the file name, lower-cased ("" when there is none).
QString fileExtension(const QString &path);
QString fileIcon(const QString &extension);
// A colour name the screens map to the theme: "red", "blue", "green", "orange", "purple",
// "pink", "teal", "indigo" or "secondary".
QString fileIconColor(const QString &extension);
// "1023 B", "1.0 KB", "1024.0 KB", "1.0 MB".
QString formatFileSize(qint64 bytes);
// The size of the file in the file system, or nothing when it cannot be read.
std::optional<qint64> fileSize(const QString &path);

// An internet date-time with a zone and no fraction, as the locale's medium date; any other text
// as it stands.
QString formatDate(const QString &text, const QLocale &locale = QLocale());

// The address a text names when the tutor may load it: a complete http(s) address only, so a
// Canvas record can never make the tutor's browser open a local file or another scheme.
std::optional<QUrl> tutorAddress(const QString &text);
// The page's own address, or the school's page address built from its slug (one path segment).
std::optional<QUrl> pageAddress(const CanvasPage &page, const QString &baseURL, qint64 courseId);
std::optional<QUrl> syllabusAddress(const QString &baseURL, qint64 courseId);
// A course file's page on the school's site (where Canvas previews it or offers its download).
std::optional<QUrl> fileAddress(const QString &baseURL, qint64 courseId, qint64 fileId);
std::optional<QUrl> topicAddress(const CanvasDiscussionTopic &topic);

QString itemIcon(const QString &type);
QString itemColor(const QString &type);
// The item's own address, else an external link's target; nothing for anything else.
std::optional<QUrl> itemURL(const CanvasModuleItem &item);
// A sub-header never opens, whatever address it carries.
bool isOpenable(const CanvasModuleItem &item);

// The card's short line for a running course sync, from its status line: the phase and, where
// there is one, its count ("Pages 3/12", "Files 2/40", "Module items 5/150").
QString syncActivity(const QString &status);
// The same for the course's ingestion, from its progress message ("Indexing files 2/40").
QString ingestionActivity(const QString &message);
// Shown instead while the school's budget or its refusal holds the requests back.
inline const QString waitingForSchool = QStringLiteral("Waiting for the school…");

struct SyllabusPreview
{
    enum class State { missing, empty, text };
    State state = State::missing;
    QString text;      // the first 2000 characters
    QString note;      // "... (truncated, N characters total)" when cut
};
SyllabusPreview syllabusPreview(const std::optional<QString> &html);
// The first 200 characters of the message's plain text.
QString topicPreview(const std::optional<QString> &message);

} // namespace CourseMaterialRules
