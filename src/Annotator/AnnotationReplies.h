// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Annotator/AnnotationModel.h"

#include <QList>
#include <QString>

#include <expected>

// Reading the AI's reply to one chunk's request.
namespace AnnotationReplies {

// Exact raw values first, then a table of looser spellings ("key_idea", "Vocabulary", ...);
// anything else is a key idea. Not trimmed.
AnnotationType normalizeAnnotationType(const QString &name);

// The reply with surrounding blanks and, when it starts with a code fence, its fences removed.
QString unfenced(const QString &reply);

// The notes of a reply that is JSON: an object whose "annotations" is an array of objects.
// JSON of another shape is a parseError. Missing or non-text members give empty texts, a key
// idea, or the chunk's own label for an empty "page_hint".
std::expected<QList<AIAnnotation>, AnnotationError> parseAnnotations(const QString &reply, const QString &pageLabel);

// The whole reading of a reply as the request sees it. The reply is read as JSON first: JSON is
// parsed as above (so a note that happens to mention "attempts failed" is kept). A reply that is
// not JSON is the AI client's sentence about a failure ("Please sign in to use AI features.", a
// backend error) and comes back as apiError carrying it whole, so the student reads it as it is;
// except that a reply that opens like JSON but does not parse is a broken answer of the model,
// a parseError, which the caller may retry.
std::expected<QList<AIAnnotation>, AnnotationError> readReply(const QString &reply, const QString &pageLabel);

} // namespace AnnotationReplies
