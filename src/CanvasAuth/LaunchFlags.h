// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStringList>

// Process-wide launch flags, set by the application initialiser before any Canvas session
// manager exists.
namespace LaunchFlags {

// "--uitesting": the stored Canvas session is not restored. False at start; nothing clears it
// in the application (tests may).
bool isUITesting();
void setUITesting(bool value);
// Sets the flags that `arguments` (the process's command line) ask for.
void applyCommandLine(const QStringList &arguments);

} // namespace LaunchFlags
