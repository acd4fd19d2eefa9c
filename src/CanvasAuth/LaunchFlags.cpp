// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CanvasAuth/LaunchFlags.h"

#include <atomic>

namespace {
std::atomic<bool> uiTesting = false;
}

namespace LaunchFlags {

bool isUITesting()
{
    return uiTesting.load();
}

void setUITesting(bool value)
{
    uiTesting.store(value);
}

void applyCommandLine(const QStringList &arguments)
{
    if (arguments.contains(QStringLiteral("--uitesting")))
        setUITesting(true);
}

} // namespace LaunchFlags
