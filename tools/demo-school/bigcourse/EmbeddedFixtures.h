// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The committed document fixtures (and PDFs joined from them), built into the demo school.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace demoschool::fixtures {

struct EmbeddedFixture
{
    const char *name;      // "eigenvalues.pdf", "matrix-methods.pdf", ...
    std::string_view bytes;
};

const std::vector<EmbeddedFixture> &embeddedFixtures();

// The bytes of one of them; empty when there is none of that name.
std::string embeddedFixture(std::string_view name);

} // namespace demoschool::fixtures
