// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/LocalProcess.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <limits>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace LocalProcess {

namespace {

struct StatLine
{
    char state = '?';
    std::optional<quint64> startTicks;
};

// The fields of /proc/<pid>/stat that tell whether the process runs and when it started; none
// when it cannot be read (no such process, or no /proc).
std::optional<StatLine> readStat(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return std::nullopt;
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    char buffer[1024];
    const ssize_t size = ::read(descriptor, buffer, sizeof buffer - 1);
    ::close(descriptor);
    if (size <= 0)
        return std::nullopt;
    const QByteArray text(buffer, size);
    // The command name comes in parentheses and may hold spaces and parentheses itself: the fields
    // that matter follow the last closing one.
    const qsizetype nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(nameEnd + 1).simplified().split(' ');
    // Field 3 of the line is the state, field 22 the start time.
    constexpr qsizetype stateField = 0;
    constexpr qsizetype startField = 22 - 3;
    if (fields.size() <= stateField || fields.at(stateField).size() != 1)
        return std::nullopt;
    StatLine line;
    line.state = fields.at(stateField).at(0);
    bool ok = false;
    const quint64 ticks = fields.size() > startField ? fields.at(startField).toULongLong(&ok) : 0;
    if (ok)
        line.startTicks = ticks;
    return line;
}

} // namespace

std::optional<quint64> startTicks(qint64 pid)
{
    const auto line = readStat(pid);
    return line ? line->startTicks : std::nullopt;
}

State state(qint64 pid, std::optional<quint64> startTicks)
{
    // A number no process can have (read from a file, it may be anything).
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return State::gone;
    const auto line = readStat(pid);
    if (!line) {
        // Without /proc, the kernel still says whether the number is in use.
        return ::kill(pid_t(pid), 0) == 0 || errno == EPERM ? State::running : State::gone;
    }
    if (startTicks && line->startTicks && *startTicks != *line->startTicks)
        return State::gone;
    switch (line->state) {
    case 'Z': // ended, not yet reaped
    case 'X':
        return State::gone;
    case 'T': // stopped by a signal
    case 't': // stopped by a debugger
        return State::stopped;
    default:
        return State::running;
    }
}

} // namespace LocalProcess
