// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/BrowserEngineCheck.h"

#include <QRegularExpression>

#include <unistd.h>

namespace BrowserEngineCheck {

namespace {

const QString noSandboxSwitch = QStringLiteral("--no-sandbox");

} // namespace

Environment Environment::current(const QStringList &arguments)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    Environment environment;
    environment.runsAsRoot = ::geteuid() == 0;
    environment.sandboxDisabledByVariable = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    environment.engineFlags =
        qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(whiteSpace, Qt::SkipEmptyParts);
    environment.arguments = arguments;
    return environment;
}

std::optional<Problem> problem(const Environment &environment)
{
    if (!environment.runsAsRoot || environment.sandboxDisabledByVariable
        || environment.engineFlags.contains(noSandboxSwitch) || environment.arguments.contains(noSandboxSwitch))
        return std::nullopt;
    return Problem{
        QStringLiteral("Vemparisto can't start its browser"),
        QStringLiteral("The browser that shows the Canvas sign-in and your course pages does not run as the "
                       "root user while its sandbox is on. Start Vemparisto as your own user instead. To run "
                       "it as root anyway, start it with QTWEBENGINE_DISABLE_SANDBOX=1 set, which turns that "
                       "sandbox off."),
    };
}

} // namespace BrowserEngineCheck
