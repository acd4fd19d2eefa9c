// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>
#include <expected>

// The text of one Office XML part: the characters of its text-run elements, one line break at
// the end of each paragraph; tabs and line breaks inside a paragraph separate the words around
// them. Page-number and date fields (their cached values) are not text. Element names are
// compared as written ("w:t", "a:p"); namespaces are not resolved.
//
// Malformed XML is a failure whose detail says where ("line 3, column 17: ..."), never the part
// of the text read before the error.
namespace OfficeXmlText {

using Result = std::expected<QString, QString>;

// Word: runs are "w:t" (or "*:t" with a "w" in the name), paragraphs "w:p" likewise; "w:tab"
// inside a run is a tab, "w:br" and "w:cr" a line break.
Result wordText(const QByteArray &xml);
// Word footnotes or endnotes: the notes' paragraphs, without the separator lines Word keeps there.
Result wordNotesText(const QByteArray &xml);
// PowerPoint/DrawingML: runs "a:t", paragraphs "a:p" (or the same with an "a" in the name);
// "a:br" is a line break.
Result drawingText(const QByteArray &xml);

} // namespace OfficeXmlText
