// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStringView>
#include <cstdint>

// The number of words of a text: maximal runs of characters that are not Unicode white space
// (line breaks count as white space).
namespace WordCount {

std::int64_t of(QStringView text);

} // namespace WordCount
