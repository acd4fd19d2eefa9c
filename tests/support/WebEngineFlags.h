// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

// The web engine's flags on a test machine, unless the environment gives its own: no GPU, no
// sandbox (the tests may run as root), no calls to outside hosts, and shared memory in the
// program's TMPDIR rather than /dev/shm (a helper ended between making such a file and unlinking
// it would leave it there for good). Set before the engine starts.
inline void useTestWebEngineFlags()
{
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                "--disable-gpu --no-sandbox --disable-background-networking --disable-component-update "
                "--disable-dev-shm-usage");
    }
}
