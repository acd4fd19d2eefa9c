// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasDiscussionTopic.h"
#include "Canvas/CanvasFile.h"
#include "Canvas/CanvasPage.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The plain-text renderings the course cache keeps in its "text" folder, one per synced item,
// which the study tools read as course material. UTF-8, no trailing line break; HTML fields go
// through htmlToPlainText; dates stay the text Canvas sent. A part that depends on a field is
// there when the field is (an empty text or list counts; an empty assignment description does not).
namespace CourseRendering {

// "announcement_12" → "announcement_12.txt": every "/" becomes "_".
QString textFileName(const QString &baseName);

QString announcement(const CanvasDiscussionTopic &topic);
QString discussion(const CanvasDiscussionTopic &topic);
QString assignment(const CanvasAssignment &assignment);
QString frontPage(const CanvasPage &page);   // the page must have a body
QString page(const CanvasPage &page);        // the page must have a body
// "10.0", "2.5": the shortest decimal that reads back as the same number, ".0" on whole numbers.
QString points(double value);

QString parsedFile(const CanvasFile &file, const QString &trimmedText);
QString rawTextFile(const CanvasFile &file, const QString &text);
QString placeholderFile(const CanvasFile &file);
QString tooLargeFile(const CanvasFile &file);

// The bytes as text when they are valid, non-empty UTF-8.
std::optional<QString> utf8Text(const QByteArray &bytes);
// The extension after the last "." of a name, lower-cased; none for ".profile" or "notes.".
QString lowercaseExtension(const QString &filename);

} // namespace CourseRendering
