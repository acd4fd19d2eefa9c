// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// The one light conversion of Canvas HTML into a single line of plain text: every tag becomes a
// space, nine entities are decoded ("&amp;" first, so "&amp;lt;" ends as "<"), every run of
// white space (U+00A0 included) becomes one space, and the ends are trimmed. Not an HTML parser:
// script and style text stays, a ">" inside an attribute ends its tag. Any thread.
QString htmlToPlainText(const QString &html);
