// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Tiny but well-formed file contents for the sample course files.
#pragma once

#include <string>
#include <vector>

namespace demoschool::fixtures {

// A one-page PDF whose text layer holds `lines`.
std::string pdfWithText(const std::vector<std::string> &lines);
// A 2x2 RGB PNG (uncompressed deflate, valid CRCs).
std::string smallPng();

} // namespace demoschool::fixtures
