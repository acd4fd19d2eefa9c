// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/LocalProcess.h"
#include "support/FolderRemoval.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

// A folder of the test's own whose path is short, for what must fit a local socket's address (at
// most 107 bytes, with the socket's name): the temporary folder a test is given may be long (a
// TMPDIR of 60 characters, the test program's own folder in it). Made in /tmp as
// "vemparisto-sockets-<pid>-<start>-XXXXXX", by the test program's process and the time it started,
// and removed with this object; one that a run killed outright left is removed by the next test
// that makes one, never one of a run that goes on (a pid taken again has another start time).
class ShortFolder
{
public:
    ShortFolder()
    {
        removeFoldersOfGoneRuns();
        const qint64 pid = QCoreApplication::applicationPid();
        QByteArray path = QFile::encodeName(QStringLiteral("%1/%2-%3-%4-XXXXXX")
                                                .arg(parent(), prefix())
                                                .arg(pid)
                                                .arg(LocalProcess::startTicks(pid).value_or(0)));
        if (::mkdtemp(path.data()))
            m_path = QFile::decodeName(path);
    }
    ~ShortFolder()
    {
        if (!m_path.isEmpty())
            FolderRemoval::removeTree(QFile::encodeName(m_path).constData());
    }
    ShortFolder(const ShortFolder &) = delete;
    ShortFolder &operator=(const ShortFolder &) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + QLatin1Char('/') + name; }

private:
    static QString parent() { return QStringLiteral("/tmp"); }
    static QString prefix() { return QStringLiteral("vemparisto-sockets"); }

    static void removeFoldersOfGoneRuns()
    {
        const QRegularExpression owned(QStringLiteral("^%1-(\\d+)-(\\d+)-[A-Za-z0-9]{6}$").arg(prefix()));
        const QDir folder(parent());
        for (const QString &entry : folder.entryList({prefix() + QStringLiteral("-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            const QRegularExpressionMatch match = owned.match(entry);
            const QByteArray path = QFile::encodeName(folder.filePath(entry));
            struct stat status{};
            if (!match.hasMatch() || ::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode)
                || status.st_uid != ::geteuid())
                continue;
            const auto start = LocalProcess::startTicks(match.captured(1).toLongLong());
            if (!start || *start != match.captured(2).toULongLong())
                FolderRemoval::removeTree(path.constData());
        }
    }

    QString m_path;
};
