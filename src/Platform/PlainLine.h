// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>

// Text from outside (a server's message, an answer's body) made fit for one line of the
// interface or the log.
namespace PlainLine {

// Control and format characters and runs of white space become one space; none at either end.
QString folded(const QString &text);

// The folded text, at most `maxCharacters` user-perceived characters: a longer one is cut and
// ends in "…", which the cap counts. Nothing when no text is left.
std::optional<QString> capped(const QString &text, qsizetype maxCharacters);

} // namespace PlainLine
