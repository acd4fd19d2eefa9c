// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Markers the session writes into the page text and reads back (prompt, context list, page
// updates), and the caps of the texts it keeps. Caps count user-perceived characters.
namespace PageMarkers {

inline const QString fileContent = QStringLiteral("[File Content]");
inline const QString pdfContent = QStringLiteral("[PDF Content]");
inline const QString pdfBlockHeading = QStringLiteral("\n\n[PDF Content]\n");
inline const QString pdfSeparator = QStringLiteral("\n\n---\n\n");
inline const QString descriptionHeading =
    QStringLiteral("\n\n--- Full Assignment Description (from Canvas API) ---\n\n");
inline const QString linkedPageHeading = QStringLiteral("--- Content from:");

inline constexpr qsizetype pageContentCap = 50000;  // after any merge
inline constexpr qsizetype downloadTextCap = 30000; // plain text and HTML of one download

} // namespace PageMarkers
