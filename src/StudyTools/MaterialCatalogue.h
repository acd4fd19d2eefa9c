// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/HtmlText.h"
#include "Tutor/Session/StudyMaterialItem.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class CourseContentStorage;
class StoredFileIndex;

// Builds the study tools' material catalogue of one course from its local cache. Pure file
// reading, no network and no shared state, so it runs on a worker thread.
namespace MaterialCatalogue {

// One document of a page's linked-documents block: "Slides [PDF]" and its text.
struct LinkedDocument
{
    QString title;
    QString content;

    friend bool operator==(const LinkedDocument &, const LinkedDocument &) = default;
};

inline const QString linkedDocumentsMarker = QStringLiteral("═══ LINKED DOCUMENTS");

using HtmlText::stripHTML;

// The documents of the block that linked-file resolution appends to a page text; empty when there
// is no block or every document in it is empty.
QList<LinkedDocument> splitLinkedDocuments(const std::optional<QString> &text);

// The course's "text" folder read once: file name → text, for the files that are valid UTF-8 (an
// empty file is an empty text). `order` keeps the listing order.
struct TextRenderings
{
    QHash<QString, QString> byName;
    QStringList order;

    static TextRenderings read(const QString &folder);
    std::optional<QString> forKey(const QString &key) const;
};

// The texts of the downloaded files stored in one course folder. A file's text is the rendering
// "file_<id>.txt" of the file id the course's file record gives for its name; only where the
// record has no entry, the rendering whose first line is exactly "File: " + the name. A rendering
// with nothing after its header (a placeholder for a file that could not be read) is no text.
// The record and the header lines are indexed once, not searched per file.
class DownloadedFileTexts
{
public:
    DownloadedFileTexts(const TextRenderings &renderings, const StoredFileIndex &fileIndex);
    std::optional<QString> forName(const QString &localName) const;

private:
    const TextRenderings &m_renderings;
    QHash<QString, qint64> m_fileIds;       // stored name in form C → file id; the first entry wins
    QHash<QString, QString> m_headerTexts;  // "File: <name>" → the first rendering with a body under it
};

struct Summary
{
    int materials = 0;
    int withContent = 0;
    qint64 totalChars = 0;
};

// Pages with their linked documents, syllabus, announcements, discussions, assignments,
// downloaded files, module items; every material of `courseId` named `courseName`. Within a kind
// the newest come first (pages by their last edit, announcements and discussions by posting,
// assignments by due date, files by Canvas's update time), module items in module order. A record
// the cache lists twice appears once, and a module item that points at an assignment or discussion
// already listed is left out, as one pointing at a listed page is.
QList<StudyMaterialItem> load(const CourseContentStorage &storage, qint64 courseId, const QString &courseName);

Summary summarise(const QList<StudyMaterialItem> &materials);

} // namespace MaterialCatalogue
