// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Decides whether a PDF's extracted text looks like mathematics whose notation was lost: long
// enough, written about mathematics, yet nearly free of mathematical symbols. Pure functions;
// callable from any thread.
namespace MathCorruption {

// `pdfByteCount` is the size of the PDF (only the size matters).
bool needsOCR(const QString &text, qint64 pdfByteCount);

// Math symbols per 1000 non-whitespace Unicode scalars.
double mathSymbolDensity(const QString &text);

// Percentage (0–100) of words that are math words.
double mathWordPercentage(const QString &text);

} // namespace MathCorruption
