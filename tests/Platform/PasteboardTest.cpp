// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/Pasteboard.h"

#include <gtest/gtest.h>

// Checks that each copyText call replaces the pasteboard's whole text, that multi-line and
// non-ASCII text read back unchanged, and that copying an empty string leaves it empty.
TEST(PasteboardTest, CopyReplacesPreviousTextIncludingWithEmptyText)
{
    Pasteboard::copyText(QStringLiteral("first"));
    const QString multiLine = QStringLiteral("# Study guide\n\n- ünïcode ✓\n");
    Pasteboard::copyText(multiLine);
    EXPECT_EQ(Pasteboard::text(), multiLine);
    Pasteboard::copyText(QString());
    EXPECT_TRUE(Pasteboard::text().isEmpty());
}
