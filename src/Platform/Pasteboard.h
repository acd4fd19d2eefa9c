// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// The system clipboard as the copy actions use it: whatever it held is replaced by one plain text.
namespace Pasteboard {

void copyText(const QString &text);
QString text();

} // namespace Pasteboard
