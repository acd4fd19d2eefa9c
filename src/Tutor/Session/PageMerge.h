// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>

// Turning an assignment's HTML description into text and merging it into the page text.
namespace PageMerge {

// Line breaks for <br>, paragraphs and list items, bullets for items, the common entities
// decoded, other tags dropped, long white space folded to a blank line; trimmed.
QString plainDescription(const QString &html);

// The page text with the description appended under its heading (the description alone for an
// empty page), cut to the page cap; nothing when the page already holds the description's first
// 200 characters.
std::optional<QString> mergeDescription(const QString &pageContent, const QString &plainDescription);

// A description shorter than this (in characters) is not worth merging.
inline constexpr qsizetype minimumDescriptionLength = 21;

} // namespace PageMerge
