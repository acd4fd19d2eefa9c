// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// `text` as a JSON string literal (quotes included) that can sit inside an HTML <script> element:
// "<", ">" and "&" are written as \u escapes so no "</script>" or "<!--" can end or bend the
// element, U+2028/U+2029 and unpaired surrogates are escaped too. JSON.parse gives back `text`
// unchanged.
QString scriptSafeJsonString(const QString &text);
