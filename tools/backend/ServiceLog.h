// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The stand-in's log: one line per call on standard error. Never given passwords, tokens, keys
// or full e-mail addresses; the mail stand-in line is the only one that carries a code.
#include <string>
#include <string_view>

namespace backend::log {

void line(std::string_view text);
// "alice@example.com" -> "a***@example.com", for lines that must say who a mail was for.
std::string maskEmail(std::string_view email);

} // namespace backend::log
