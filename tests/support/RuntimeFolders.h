// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/ScopedEnvironment.h"
#include "support/ShortFolder.h"

#include <QFile>
#include <QString>

#include <pwd.h>
#include <unistd.h>

// The user's runtime folder (XDG_RUNTIME_DIR) for one scope, as Qt hands it out
// (QStandardPaths::RuntimeLocation): where a launch's socket goes, and where launches take turns to
// replace an abandoned lock file.

// A runtime folder of the test's own, the user's alone, with a path short enough for a socket's
// address.
class OwnRuntimeFolder
{
public:
    QString path() const { return m_folder.path(); }

private:
    ShortFolder m_folder; // made owner-only
    ScopedEnvironment m_variable{"XDG_RUNTIME_DIR", m_folder.path()};
};

// No runtime folder Qt accepts: no XDG_RUNTIME_DIR, and where Qt would make one under the
// temporary folder something that is not the user's folder (as another user's would be).
class RefusedRuntimeFolder
{
public:
    RefusedRuntimeFolder()
    {
        const passwd *user = ::getpwuid(::geteuid());
        QFile placeholder(m_temporary.path() + QStringLiteral("/runtime-") + QString::fromLocal8Bit(user ? user->pw_name : ""));
        placeholder.open(QIODevice::WriteOnly);
    }

    QString temporaryFolder() const { return m_temporary.path(); }

private:
    // Short: a socket in the shared temporary folder must fit a socket's address.
    ShortFolder m_temporary;
    ScopedEnvironment m_runtime{"XDG_RUNTIME_DIR", ""};
    ScopedEnvironment m_temporaryVariable{"TMPDIR", m_temporary.path()};
};
