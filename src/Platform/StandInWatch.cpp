// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/StandInWatch.h"

#include "Platform/AtomicFile.h"
#include "Platform/PlainFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStandardPaths>

#include <atomic>
#include <ctime>
#include <sys/stat.h>

namespace StandInWatch {

namespace {

std::atomic<qint64> clockOffsetMs = 0;

// This computer's clock: the time since it started, which nothing sets.
std::chrono::milliseconds now()
{
    timespec time{};
    ::clock_gettime(CLOCK_BOOTTIME, &time);
    return std::chrono::milliseconds(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000 + clockOffsetMs.load());
}

// The note of `standIn`'s looks, named by its folder's identity and its name: the same file however
// it is reached. Empty without a runtime folder.
QString notePathFor(const QString &standIn)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    struct stat folder{};
    if (runtime.isEmpty() || ::stat(QFile::encodeName(QFileInfo(standIn).path()).constData(), &folder) != 0)
        return {};
    const QByteArray key = QByteArray::number(quint64(folder.st_dev)) + '-' + QByteArray::number(quint64(folder.st_ino))
        + '/' + QFile::encodeName(QFileInfo(standIn).fileName());
    return runtime + QStringLiteral("/vemparisto-seen-")
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
}

QByteArray lookLine(const Look &look)
{
    return "look " + QByteArray::number(look.device) + ' ' + QByteArray::number(look.inode) + ' '
        + QByteArray::number(look.modifiedNs) + ' ' + QByteArray::number(look.changedNs) + ' '
        + QByteArray::number(look.size);
}

struct Note
{
    QByteArray look;
    QByteArray boot;
    std::chrono::milliseconds seen{0};
};

std::optional<Note> readNote(const QString &path)
{
    // Its runtime folder is the user's alone: nobody else can put anything in the note's place.
    const auto text = PlainFile::read(path, 512);
    if (!text)
        return std::nullopt;
    const QList<QByteArray> lines = text->split('\n');
    if (lines.size() < 3 || !lines.at(1).startsWith("boot ") || !lines.at(2).startsWith("seen "))
        return std::nullopt;
    bool ok = false;
    const qint64 seen = lines.at(2).mid(5).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return Note{lines.at(0), lines.at(1).mid(5), std::chrono::milliseconds(seen)};
}

// Written whole, then put in place: a reader never meets half a note.
bool writeNote(const QString &path, const Note &note)
{
    return AtomicFile::write(path, note.look + "\nboot " + note.boot + "\nseen " + QByteArray::number(qint64(note.seen.count())) + '\n')
        .has_value();
}

} // namespace

std::optional<std::chrono::milliseconds> unchangedFor(const QString &standIn, const Look &look, const QByteArray &bootKey)
{
    const QString path = notePathFor(standIn);
    if (path.isEmpty())
        return std::nullopt;
    const std::chrono::milliseconds at = now();
    const QByteArray seenNow = lookLine(look);
    if (const auto note = readNote(path); note && note->look == seenNow && note->boot == bootKey && note->seen <= at)
        return at - note->seen;
    if (!writeNote(path, Note{seenNow, bootKey, at}))
        return std::nullopt;
    return std::chrono::milliseconds(0);
}

void setClockOffsetForTesting(std::chrono::milliseconds offset)
{
    clockOffsetMs = offset.count();
}

} // namespace StandInWatch
