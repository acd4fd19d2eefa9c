// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace HtmlText {

// Canvas HTML as one line of plain text: tags become blanks, the common entities are decoded once
// ("&amp;" last, so the text "&amp;lt;" reads "&lt;" and never "<"), white-space runs become one
// blank and the ends are trimmed.
QString stripHTML(const QString &html);

} // namespace HtmlText
