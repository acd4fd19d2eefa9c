// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

#include <optional>

// What this computer says of a process named by its number. Numbers are reused once a process has
// gone, so a process is named by its number and the time it started (in clock ticks after boot):
// the same number with another start time is another process.
namespace LocalProcess {

enum class State {
    gone,    // no such process, another process has its number now, or it has ended (a zombie)
    stopped, // stopped by a signal or held by a debugger: it does nothing until it is continued
    running, // alive and free to run (busy or waiting)
};

// When process `pid` started, in clock ticks after boot; none when this computer shows no such
// process.
std::optional<quint64> startTicks(qint64 pid);

// The state of process `pid`; when `startTicks` is given, a process that started at another time
// is another one, and the one meant is gone.
State state(qint64 pid, std::optional<quint64> startTicks = std::nullopt);

} // namespace LocalProcess
