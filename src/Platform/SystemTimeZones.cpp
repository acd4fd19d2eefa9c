// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/SystemTimeZones.h"

#include "Platform/PlainFile.h"

#include <QFile>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// An ID as the database spells them: segments of letters, digits, "_", "+" and "-", each
// beginning with a letter ("Etc/GMT+5", "America/Port-au-Prince"). No "..", no absolute path, no
// NUL, whatever a list says.
bool isPlainId(QByteArrayView id)
{
    if (id.isEmpty() || id.size() > 100)
        return false;
    bool segmentStart = true;
    for (const char c : id) {
        if (c == '/') {
            if (segmentStart)
                return false;
            segmentStart = true;
            continue;
        }
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool other = (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-';
        if (segmentStart ? !letter : !(letter || other))
            return false;
        segmentStart = false;
    }
    return !segmentStart;
}

// The canonical form of `path`, without opening it; empty when it cannot be resolved.
QByteArray resolved(const QByteArray &path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.constData(), buffer) ? QByteArray(buffer) : QByteArray();
}

// The zones ("Z <zone> …") and aliases ("L <target> <alias>") of tzdata.zi.
QList<QByteArray> namesInZic(const QByteArray &list)
{
    QList<QByteArray> out;
    for (const QByteArray &line : list.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 && fields[0] == "Z")
            out.append(fields[1]);
        else if (fields.size() >= 3 && fields[0] == "L")
            out.append(fields[2]);
    }
    return out;
}

// The zones of a zone table: the third column of each line that is no comment.
QList<QByteArray> namesInTable(const QByteArray &list)
{
    QList<QByteArray> out;
    for (const QByteArray &line : list.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (!line.startsWith('#') && fields.size() >= 3)
            out.append(fields[2].trimmed());
    }
    return out;
}

// A UTC offset Qt reads without a file: "UTC", "UTC+01:00".
bool isOffsetId(const QByteArray &id)
{
    if (id == "UTC")
        return true;
    return id.size() == 9 && id.startsWith("UTC") && (id[3] == '+' || id[3] == '-') && id[6] == ':'
           && std::isdigit(uchar(id[4])) && std::isdigit(uchar(id[5])) && std::isdigit(uchar(id[7]))
           && std::isdigit(uchar(id[8]));
}

} // namespace

namespace SystemTimeZones {

QSet<QByteArray> listedIds(const QString &folder)
{
    QSet<QByteArray> out;
    const QByteArray root = resolved(QFile::encodeName(folder));
    if (root.isEmpty())
        return out;
    // A list in a FIFO's place is not waited on.
    const auto list = [&folder](const char *name) {
        return PlainFile::read(folder + QLatin1Char('/') + QLatin1String(name), 16 * 1024 * 1024).value_or(QByteArray());
    };
    QList<QByteArray> names = namesInZic(list("tzdata.zi"));
    names += namesInTable(list("zone1970.tab"));
    names += namesInTable(list("zone.tab"));
    for (const QByteArray &name : std::as_const(names)) {
        if (out.contains(name) || !isPlainId(name))
            continue;
        // An alias is a link within the database; one that leads out of it (as "localtime" does,
        // to /etc/localtime) or to anything but a plain file is not the database's.
        const QByteArray target = resolved(QFile::encodeName(folder) + '/' + name);
        struct stat info{};
        if (target.startsWith(root + '/') && ::stat(target.constData(), &info) == 0 && S_ISREG(info.st_mode))
            out.insert(name);
    }
    return out;
}

std::optional<QTimeZone> zone(QStringView name)
{
    static const QSet<QByteArray> known = [] {
        QSet<QByteArray> ids = listedIds(databaseFolder);
        for (const QByteArray &id : QTimeZone::availableTimeZoneIds()) {
            if (isOffsetId(id))
                ids.insert(id);
        }
        return ids;
    }();
    const auto valid = [](const QByteArray &id) -> std::optional<QTimeZone> {
        QTimeZone zone(id);
        return zone.isValid() ? std::optional(zone) : std::nullopt;
    };
    const QByteArray id = name.toUtf8();
    if (known.contains(id))
        return valid(id);
    const QByteArray windowsZone = QTimeZone::windowsIdToDefaultIanaId(id);
    if (!windowsZone.isEmpty() && known.contains(windowsZone))
        return valid(windowsZone);
    return std::nullopt;
}

} // namespace SystemTimeZones
