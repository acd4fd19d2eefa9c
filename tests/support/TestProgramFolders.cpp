// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/TestProgramFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace {

// Names the program's folder to the processes it starts, so that a child run keeps it.
constexpr char programFolderVariable[] = "VEMPARISTO_TEST_PROGRAM_FOLDER";

// Folders a test left without write permission would keep their files.
void makeRemovable(const QString &folder)
{
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QFileInfoList folders = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden
                                                             | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &inside : folders)
        makeRemovable(inside.filePath());
}

} // namespace

TestProgramFolders::TestProgramFolders(const char *programPath)
{
    const QByteArray given = qgetenv(programFolderVariable);
    if (!given.isEmpty() && QFileInfo(QFile::decodeName(given)).isDir())
        return;
    const QString name = QFileInfo(QFile::decodeName(programPath)).fileName();
    m_root = std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1Char('/') + name + QStringLiteral("-XXXXXX"));
    if (!m_root->isValid()) {
        std::fprintf(stderr, "%s: cannot make a folder of its own in %s: %s\n", qPrintable(name),
                     qPrintable(QDir::tempPath()), qPrintable(m_root->errorString()));
        std::exit(2);
    }
    // The X server's key stays where it was found: the display is the one the program was given.
    const QByteArray home = qgetenv("HOME");
    if (qEnvironmentVariableIsEmpty("XAUTHORITY") && !home.isEmpty() && QFile::exists(QFile::decodeName(home) + QStringLiteral("/.Xauthority")))
        qputenv("XAUTHORITY", home + "/.Xauthority");
    const std::pair<const char *, const char *> folders[] = {
        {"HOME", "home"}, {"TMPDIR", "tmp"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "run"}};
    for (const auto &[variable, folder] : folders) {
        const QString path = m_root->filePath(QLatin1String(folder));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(variable, QFile::encodeName(path));
    }
    // Without a session bus, libdbus would start one for whatever asks first (where there is a
    // display), in that process's folders and with its environment, and the bus and the services
    // it starts (a keyring) would outlive the program and write into its folder after it went:
    // the program and what it starts run with no bus instead.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        const QString nowhere = m_root->filePath(QStringLiteral("no-session-bus"));
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(nowhere));
    }
    qputenv(programFolderVariable, QFile::encodeName(m_root->path()));
}

TestProgramFolders::~TestProgramFolders()
{
    if (!m_root)
        return;
    makeRemovable(m_root->path());
    if (!m_root->remove())
        std::fprintf(stderr, "could not remove the test program's folder %s\n", qPrintable(m_root->path()));
}
