// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The working state of one course sync, shared by the files that make up the run. Private to
// the course-content area.

#include "CanvasAuth/CanvasAuthManager.h"
#include "CourseContent/CourseContentViewModel.h"
#include "CourseContent/CourseFileShelf.h"
#include "CourseContent/CourseRunRegistry.h"
#include "CourseContent/NotDownloadedFile.h"
#include "Ingestion/Engine/FetchedFiles.h"
#include "Ingestion/Engine/FetchedRecords.h"
#include "Ingestion/Engine/LinkedFileResolver.h"
#include "Platform/Log.h"

#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>

Q_DECLARE_LOGGING_CATEGORY(lcContent)

struct CourseContentViewModel::Run
{
    std::shared_ptr<CourseSyncRun> course; // stop requests, and what waiting view models see
    QPointer<CourseContentViewModel> owner;
    qint64 courseId = 0;

    bool sessionExpired = false;
    std::optional<QString> expiredMessage;

    // Requests after the module list: when every one of them failed, the run failed.
    qint64 contentRequests = 0;
    qint64 contentFailures = 0;
    std::optional<QString> firstFailure;

    QList<CanvasModule> modules; // this run's module list
    // The course's files folder, and the records of what this run fetched: every download of the
    // run (course files, linked and attached ones) and every listing and record it reads go
    // through them, and the ingestion after the run reads the same records.
    std::shared_ptr<CourseFileShelf> shelf;
    std::shared_ptr<FetchedFiles> files;
    std::shared_ptr<FetchedRecords> records;

    // Course files the run passed over on purpose, and whether it reached the files at all (only
    // then does it replace the course's list of them). The list the sync before left, by file id.
    QList<NotDownloadedFile> notDownloaded;
    bool reachedFiles = false;
    QHash<qint64, NotDownloadedFile> passedOverBefore;
    void passOver(const CanvasFile &file, NotDownloadedFile::Reason reason)
    {
        passOver({file.id, file.displayName, reason, file.size});
    }
    void passOver(NotDownloadedFile file)
    {
        tookIn(file.fileId);
        notDownloaded.append(std::move(file));
    }
    void tookIn(qint64 fileId)
    {
        notDownloaded.removeIf([fileId](const NotDownloadedFile &known) { return known.fileId == fileId; });
    }
    // The course files the course's own list and its module items handed to the file sync.
    QSet<qint64> handedToFileSync;
    // The pages whose links this run has read already (by slug).
    QSet<QString> pagesResolved;
    // The course files the shelf held a copy of as the run began.
    QSet<qint64> heldBefore;

    // The file as the sync before passed it over for what it is (its kind, its size), if it did.
    std::optional<NotDownloadedFile> settledBefore(qint64 fileId) const
    {
        const auto before = passedOverBefore.constFind(fileId);
        if (before == passedOverBefore.constEnd() || !before->isSettled())
            return std::nullopt;
        return *before;
    }
    // Whether the HTML (with these attachments) links a course file that the course's shelf held
    // no copy of as the run began, other than one an earlier sync passed over for what it is: its
    // documents are to be read again, so that a file that did not come last time is taken in.
    bool owesLinkedFiles(const QString &html, const QList<CanvasFile> &attachments = {}) const
    {
        for (const auto &[link, attached] : LinkedFileResolver::linksWithAttachments(html, attachments)) {
            if (link.canvasFileId && !heldBefore.contains(*link.canvasFileId) && !settledBefore(*link.canvasFileId))
                return true;
        }
        return false;
    }

    // The run cannot go on: the course's data was cleared, Canvas was signed out of, the view model
    // went away, or the session expired.
    bool over() const { return !owner || course->isStopped() || sessionExpired; }
};
