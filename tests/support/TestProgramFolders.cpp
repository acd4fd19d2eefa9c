// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/TestProgramFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names the program's folder to the processes it starts, so that a child run keeps it.
constexpr char programFolderVariable[] = "VEMPARISTO_TEST_PROGRAM_FOLDER";

// The fields of /proc/<path>/stat after the command's name (which may hold spaces and parentheses):
// the state first, the start time 19 fields on.
QList<QByteArray> statFields(const QString &path)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(path));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// When the process started (clock ticks since the machine's start), while it runs: none when it
// has ended (a process whose threads have all ended, which its parent has not yet reaped, too) or
// there is no /proc to ask.
std::optional<qulonglong> startTimeOfProcess(qint64 pid)
{
    bool read = false;
    const qulonglong start = statFields(QString::number(pid)).value(19).toULongLong(&read);
    if (!read)
        return std::nullopt;
    const QStringList threads = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        const QByteArray state = statFields(QStringLiteral("%1/task/%2").arg(pid).arg(thread)).value(0);
        if (!state.isEmpty() && state != "Z" && state != "X")
            return start;
    }
    return std::nullopt;
}

// Removes the folders of `program` in `parent` whose process is gone.
void removeFoldersOfGoneRuns(const QString &parent, const QString &program)
{
    // Without /proc no run can be told from a gone one: nothing is removed.
    if (!startTimeOfProcess(getpid()))
        return;
    const QRegularExpression owned(QStringLiteral("^%1-(\\d+)-(\\d+)-[A-Za-z0-9]{6}$")
                                       .arg(QRegularExpression::escape(program)));
    const QDir folder(parent);
    const QStringList entries = folder.entryList({program + QStringLiteral("-*")},
                                                 QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        const QRegularExpressionMatch match = owned.match(entry);
        const QByteArray path = QFile::encodeName(folder.filePath(entry));
        struct stat status {};
        if (!match.hasMatch() || lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode)
            || status.st_uid != geteuid())
            continue;
        if (startTimeOfProcess(match.captured(1).toLongLong()) != match.captured(2).toULongLong())
            FolderRemoval::removeTree(path.constData());
    }
}

// <parent>/<program>-<pid>-<start>-XXXXXX, made; empty when it cannot be.
QByteArray makeFolder(const QString &parent, const QString &program)
{
    QByteArray path = QFile::encodeName(QStringLiteral("%1/%2-%3-%4-XXXXXX")
                                            .arg(parent, program)
                                            .arg(getpid())
                                            .arg(startTimeOfProcess(getpid()).value_or(0)));
    return mkdtemp(path.data()) ? path : QByteArray();
}

} // namespace

TestProgramFolders::TestProgramFolders(const char *programPath)
{
    const QByteArray given = qgetenv(programFolderVariable);
    if (!given.isEmpty() && QFileInfo(QFile::decodeName(given)).isDir())
        return;
    const QString name = QFileInfo(QFile::decodeName(programPath)).fileName();
    const QString parent = QDir::tempPath();
    removeFoldersOfGoneRuns(parent, name);
    const QByteArray root = makeFolder(parent, name);
    if (root.isEmpty()) {
        std::perror(qPrintable(QStringLiteral("%1: cannot make a folder of its own in %2").arg(name, parent)));
        std::exit(2);
    }
    m_root = QFile::decodeName(root);
    m_removal = std::make_unique<FolderRemoval>(root);
    // The X server's key stays where it was found: the display is the one the program was given.
    const QByteArray home = qgetenv("HOME");
    if (qEnvironmentVariableIsEmpty("XAUTHORITY") && !home.isEmpty() && QFile::exists(QFile::decodeName(home) + QStringLiteral("/.Xauthority")))
        qputenv("XAUTHORITY", home + "/.Xauthority");
    const std::pair<const char *, const char *> folders[] = {
        {"HOME", "home"}, {"TMPDIR", "tmp"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "run"}};
    for (const auto &[variable, folder] : folders) {
        const QString path = m_root + QLatin1Char('/') + QLatin1String(folder);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(variable, QFile::encodeName(path));
    }
    // Without a session bus, libdbus would start one for whatever asks first (where there is a
    // display), in that process's folders and with its environment, and the bus and the services
    // it starts (a keyring) would outlive the program and write into its folder after it went:
    // the program and what it starts run with no bus instead.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root + "/no-session-bus");
    qputenv(programFolderVariable, root);
}

TestProgramFolders::~TestProgramFolders()
{
    if (m_removal && !m_removal->removeNow())
        std::fprintf(stderr, "could not remove the test program's folder %s\n", qPrintable(m_root));
}
