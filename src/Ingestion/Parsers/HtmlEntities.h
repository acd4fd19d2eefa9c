// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <optional>

// HTML's named character references: the HTML 4 set (Latin-1, Greek, mathematical symbols,
// arrows, typographic punctuation) and "&apos;". Names are case-sensitive ("&AMP;" is not one).
namespace HtmlEntities {

// The text a name (without "&" and ";") stands for, or nothing for an unknown name. A few are
// flattened for plain text: the no-break and typographic spaces become an ordinary blank, the
// single curly quotation marks the plain apostrophe, and the soft hyphen nothing.
std::optional<QString> lookup(QStringView name);

} // namespace HtmlEntities
