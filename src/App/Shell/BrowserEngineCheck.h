// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Whether the browser engine can start in this process. Run as root with its sandbox on, the
// engine ends the whole process at the first page (the Canvas sign-in) without a word, so the
// application tells the student before that instead.
namespace BrowserEngineCheck {

struct Environment
{
    bool runsAsRoot = false;
    // QTWEBENGINE_DISABLE_SANDBOX is set (to anything): the engine then runs without its sandbox.
    bool sandboxDisabledByVariable = false;
    // QTWEBENGINE_CHROMIUM_FLAGS, split at white space.
    QStringList engineFlags;
    QStringList arguments;

    // This process's.
    static Environment current(const QStringList &arguments);
};

struct Problem
{
    QString title;
    QString message;
};

// Why the engine cannot start; nothing when it can.
std::optional<Problem> problem(const Environment &environment);

} // namespace BrowserEngineCheck
