// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/DataFolderTidy.h"

#include "Platform/Log.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

VEMPARISTO_LOG_CATEGORY(lcDataFolderTidy, "com.vemparisto.platform", "Storage")

namespace DataFolderTidy {

namespace {

constexpr mode_t groupAndOther = S_IRWXG | S_IRWXO;

// A pattern's "*" never crosses a "/".
QRegularExpression patternExpression(const QStringList &ownFiles)
{
    QStringList alternatives;
    for (const QString &pattern : ownFiles) {
        QStringList pieces;
        for (const QString &piece : pattern.split(QLatin1Char('*')))
            pieces.append(QRegularExpression::escape(piece));
        alternatives.append(pieces.join(QStringLiteral("[^/]*")));
    }
    return QRegularExpression(QStringLiteral("^(?:%1)$").arg(alternatives.join(QLatin1Char('|'))));
}

// "name.XXXXXX" as mkstemp and QSaveFile make them: the name, a dot and six letters or digits.
// Checked on the raw bytes, so the walk stays cheap on folders of many files.
bool hasTemporarySuffix(const QByteArray &name)
{
    if (name.size() < 8 || name.at(name.size() - 7) != '.')
        return false;
    for (qsizetype i = name.size() - 6; i < name.size(); ++i) {
        const char c = name.at(i);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

class Walk
{
public:
    Walk(const QRegularExpression &ownFiles, std::chrono::seconds leftoverAge)
        : m_ownFiles(ownFiles)
        , m_oldestLeftoverTime(std::time(nullptr) - leftoverAge.count())
    {
    }

    // `relative` is the folder's path below the root, as bytes ("" for the root).
    void folder(const QByteArray &path, const QByteArray &relative, int depth)
    {
        DIR *directory = ::opendir(path.constData());
        if (!directory)
            return;
        while (const dirent *entry = ::readdir(directory)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            const QByteArray childPath = path + '/' + name;
            const QByteArray childRelative = relative.isEmpty() ? name : relative + '/' + name;
            struct stat info{};
            if (::lstat(childPath.constData(), &info) != 0 || info.st_uid != m_user)
                continue;
            if (S_ISDIR(info.st_mode)) {
                makePrivate(childPath, info.st_mode);
                // Deep enough for every folder the application makes; a cycle cannot hold the walk.
                if (depth < 32)
                    folder(childPath, childRelative, depth + 1);
            } else if (S_ISREG(info.st_mode)) {
                if (isLeftover(childRelative, info) && ::unlink(childPath.constData()) == 0) {
                    ++report.leftoversRemoved;
                    continue;
                }
                makePrivate(childPath, info.st_mode);
            }
        }
        ::closedir(directory);
    }

    // Takes away what group and others may do, never gives the owner anything: a folder the
    // student made read-only stays so, and the app then writes nothing there.
    void makePrivate(const QByteArray &path, mode_t mode)
    {
        const mode_t wanted = mode & 07777 & ~groupAndOther;
        if (wanted == (mode & 07777))
            return;
        if (::chmod(path.constData(), wanted) == 0)
            ++report.modesFixed;
    }

    Report report;
    const uid_t m_user = ::geteuid();

private:
    bool isLeftover(const QByteArray &relative, const struct stat &info) const
    {
        if (!hasTemporarySuffix(relative) || info.st_mtime > m_oldestLeftoverTime)
            return false;
        const QString base = QFile::decodeName(relative.chopped(7)); // without ".XXXXXX"
        return m_ownFiles.match(base).hasMatch();
    }

    const QRegularExpression &m_ownFiles;
    const std::time_t m_oldestLeftoverTime;
};

} // namespace

Report run(const QString &root, const QStringList &ownFiles, std::chrono::seconds leftoverAge)
{
    const QByteArray rootPath = QFile::encodeName(QDir::cleanPath(root));
    struct stat info{};
    if (::lstat(rootPath.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return {};
    const QRegularExpression expression = patternExpression(ownFiles);
    Walk walk(expression, leftoverAge);
    walk.makePrivate(rootPath, info.st_mode);
    walk.folder(rootPath, QByteArray(), 0);
    if (walk.report.modesFixed > 0 || walk.report.leftoversRemoved > 0) {
        qCInfo(lcDataFolderTidy).noquote()
            << QStringLiteral("🧹 [Storage] Made %1 files and folders private, removed %2 leftover temporary files")
                   .arg(walk.report.modesFixed)
                   .arg(walk.report.leftoversRemoved);
    }
    return walk.report;
}

} // namespace DataFolderTidy
