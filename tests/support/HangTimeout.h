// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// How long a test waits for an event it needs before it gives up. The event itself ends the
// wait, so this bounds only a hang: a loaded two-core machine (or a sanitizer build) may take
// many times a quiet machine's time, and still never comes near it. It stays under ctest's
// time-out of a test, so a hang fails with the test's own message.
inline constexpr int hangTimeoutMs = 120'000;
