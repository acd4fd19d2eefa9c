// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The PDF reader reads every page twice — from the text layer and by text recognition of the
// rendered page — because course PDFs garble formulas in their text layer. These functions judge
// and combine the two readings: one reading when they agree, both page by page under a note that
// tells the model how to reconcile them when they do not.
namespace PdfReadings {

inline constexpr qsizetype textCap = 30000;      // characters of the reader's result
inline constexpr double singleReadingAbove = 0.85; // whole-document similarity
inline constexpr double alternativeBelow = 0.8;    // per-page similarity

// One text-layer page: words hyphenated across a line end joined, long white space folded to a
// blank line, trimmed; empty for a page with no text.
QString cleanTextLayerPage(const QString &pageText);

// Jaccard index of the two texts' sets of adjacent character pairs, after lower-casing and
// folding white space; 0 when either is empty.
double textSimilarity(const QString &a, const QString &b);

// Common garbling of formulas repaired: "Vx" → "√x", "V(" → "√(", the chain rule's "dy dy du",
// and even spacing around "=".
QString cleanMathText(const QString &text);

// What the reader knows of the document besides its pages.
struct Source
{
    QString fileName;
    QString courseName; // empty when the session has no course
    qint64 byteCount = 0;
};

// Whether a reading is mathematics whose notation was lost (the ingestion's math-corruption
// check): only such a reading gets the math repair. "Part V(a)" in a history reading stays.
bool needsMathRepair(const QStringList &reading, qint64 byteCount);

// The note that opens a merged reading; it names the course when there is one.
QString extractionNote(const Source &source);

// The reader's result from both readings (one entry per examined page, empty where nothing was
// read); nothing when neither has more than 50 characters in all.
std::optional<QString> combine(const QStringList &textLayer, const QStringList &recognition, int pageCount,
                               const Source &source);

} // namespace PdfReadings
