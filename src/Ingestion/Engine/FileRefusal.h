// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasFailure.h"
#include "Ingestion/Engine/CourseSyncReport.h"

#include <QString>

#include <optional>

// A course file the school will not hand over, whatever the next try does: the student may not
// download it (Canvas answers the record of a file the teacher unpublished, or keeps in a place
// the student cannot open, with 401 "user not authorized to perform that action"; a file store
// that refuses one answers 403), or it is no longer on Canvas (404, or 410 from a store). Server
// errors, the network, throttling and a full disk are no such answer: another try may mend them.
enum class FileRefusal { notAllowed, gone };

std::optional<FileRefusal> fileRefusalOf(const CanvasFailure &failure);
// What the school said, in a student's words: "the school does not allow you to download it",
// "it is no longer on Canvas".
QString describe(FileRefusal refusal);

// A course file whose bytes did not come, noted in an ingestion's report once however many
// sources reach it: left out (skipped) when the school refuses it for good, else not fetched (the
// index lacks it until a later run brings it).
void noteFileNotFetched(QList<IngestionError> &errors, QList<SkippedFile> &skipped, std::int64_t fileId,
                        const QString &title, const CanvasFailure &failure, std::optional<std::int64_t> size = {});
