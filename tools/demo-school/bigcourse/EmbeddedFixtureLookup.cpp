// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/bigcourse/EmbeddedFixtures.h"

namespace demoschool::fixtures {

std::string embeddedFixture(std::string_view name)
{
    for (const EmbeddedFixture &fixture : embeddedFixtures())
        if (name == fixture.name)
            return std::string(fixture.bytes);
    return {};
}

} // namespace demoschool::fixtures
