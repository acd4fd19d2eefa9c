// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "CourseContent/CourseCacheError.h"

#include <QString>

// Something a course sync fetched and could not keep on disk: a course file's copy, a course
// file's text (the rendering the study tools and the tutor read; its copy may be there), a page
// (its record or its text) or another record of the course (a list, the syllabus, the record of
// stored files, the sync record). A run that could not keep everything is not a completed sync.
struct CourseSaveFailure
{
    enum class Item { file, fileText, page, record };

    Item item = Item::record;
    QString key;  // the file's id, the page's slug, the record's file name
    QString name; // what the student knows it by (a file's display name, a page's title)
    CourseCacheError cause = CourseCacheError::other;

    bool sameItem(const CourseSaveFailure &other) const { return item == other.item && key == other.key; }
    bool operator==(const CourseSaveFailure &) const = default;
};
