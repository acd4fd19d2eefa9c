// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

// Page ranges of a PDF as new PDF files (for transcribing a long document in parts).
namespace PdfPageRange {

// A new PDF holding the pages `first`..`last` (zero-based, inclusive) of `pdf`; pages past the
// end are left out. Empty bytes when the source cannot be read or no page was copied.
// CPU work: call it off the main thread.
QByteArray extract(const QByteArray &pdf, int first, int last);

} // namespace PdfPageRange
