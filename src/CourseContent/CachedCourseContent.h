// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasDiscussionTopic.h"
#include "Canvas/CanvasModule.h"
#include "Canvas/CanvasPage.h"
#include "CourseContent/NotDownloadedFile.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What a course's cache folder holds, read back whole. A file that is missing or does not decode
// leaves its part empty (`loaded` false), so the caller can keep what it showed before; one that
// is there and does not decode is named in `unreadable`.
struct CachedCourseContent
{
    QList<CanvasModule> modules;
    bool modulesLoaded = false;
    QList<CanvasPage> pages;
    std::optional<QString> syllabusHTML;
    QStringList downloadedFiles; // paths of the files folder's entries, hidden ones too
    // The names Canvas shows the stored files by, by stored name; a file without one is shown by
    // its stored name.
    QHash<QString, QString> fileDisplayNames;
    // Course files the last sync that reached the files passed over on purpose.
    QList<NotDownloadedFile> notDownloadedFiles;
    QList<CanvasDiscussionTopic> announcements;
    bool announcementsLoaded = false;
    QList<CanvasDiscussionTopic> discussions;
    bool discussionsLoaded = false;
    QList<CanvasAssignment> assignments;
    bool assignmentsLoaded = false;
    QString storageSize = QStringLiteral("0 KB");
    std::optional<QDateTime> lastSynced;
    // The files of the folder that are there but could not be read, by their path in the course
    // folder ("modules.json", "pages/week-1.json"), in reading order.
    QStringList unreadable;

    // Reads the course's folder (creating it, and its pages and files folders, when missing).
    // Any thread.
    static CachedCourseContent read(qint64 courseId);
    // The entries of the course's files folder, in listing order.
    static QStringList listFiles(qint64 courseId);
    // The display names the record of stored files keeps, by stored name.
    static QHash<QString, QString> readDisplayNames(qint64 courseId);
};
