// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>

// The extracted text of a document, cut into the pieces that go into one request each: a page,
// or a short page together with the pages after it until the merged text passes 199 characters.
struct TextChunk
{
    QString pageLabel; // "Page 3", or merged labels joined by "-": "Page 1-Page 2"
    QString text;

    friend bool operator==(const TextChunk &, const TextChunk &) = default;
};

namespace AnnotationChunking {

// The marker line that extraction writes before each page's text: "--- Page 3 ---".
QString pageMarker(int pageNumber);

// Never empty: text of nothing but blanks and markers gives one chunk "Page 1" holding the input.
QList<TextChunk> chunkText(const QString &extractedText);

} // namespace AnnotationChunking
