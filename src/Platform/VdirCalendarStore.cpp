// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/VdirCalendarStore.h"

#include "Platform/AtomicFile.h"
#include "Platform/DataFolderTidy.h"
#include "Platform/ICalendarFile.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/PlainFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

VEMPARISTO_LOG_CATEGORY(lcVdirCalendar, "com.vemparisto.platform", "Storage")

namespace {

const QString icsSuffix = QStringLiteral(".ics");

// One path segment: no "/", not "", "." or "..", and no hidden name.
bool isSegment(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'))
           && !name.startsWith(QLatin1Char('.'));
}

QString readSmallFile(const QString &path)
{
    return QString::fromUtf8(PlainFile::read(path, 4096).value_or(QByteArray())).trimmed();
}

// A calendar's "displayname": empty when it has none, nothing when it cannot be read (the folder
// or the file shut to this user).
std::optional<QString> readDisplayName(const QString &folder)
{
    const auto bytes = PlainFile::read(folder + QStringLiteral("/displayname"), 4096);
    if (bytes)
        return QString::fromUtf8(*bytes).trimmed();
    if (bytes.error() == ENOENT)
        return QString();
    return std::nullopt;
}

QByteArray readFile(const QString &path)
{
    return PlainFile::read(path).value_or(QByteArray());
}

// vdir writes colours as "#RRGGBB" or "#RRGGBBAA" (Qt reads eight digits as "#AARRGGBB").
QColor parseColor(const QString &text)
{
    if (text.size() == 9 && text.startsWith(QLatin1Char('#'))) {
        QColor color(text.left(7));
        bool ok = false;
        const int alpha = text.mid(7).toInt(&ok, 16);
        if (color.isValid() && ok)
            color.setAlpha(alpha);
        return color;
    }
    return QColor(text);
}

QString slug(const QString &title)
{
    QString out;
    for (const QChar c : title.toLower()) {
        if (c.isLetterOrNumber() && c.unicode() < 128)
            out.append(c);
        else if (!out.endsWith(QLatin1Char('-')))
            out.append(QLatin1Char('-'));
    }
    while (out.endsWith(QLatin1Char('-')))
        out.chop(1);
    while (out.startsWith(QLatin1Char('-')))
        out.remove(0, 1);
    return out.isEmpty() ? QStringLiteral("calendar") : out;
}

CalendarStore::Error error(CalendarStore::Error::Code code, QString detail = {})
{
    return CalendarStore::Error{code, std::move(detail)};
}

// Renames the folder `from` to `to` unless `to` exists (a plain rename would replace an empty
// folder there); 0, or the errno. Without RENAME_NOREPLACE in the file system the check comes
// first, which only a racing writer of the same name could beat.
int moveIntoPlace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (const int cause = errno; cause != EINVAL && cause != ENOSYS)
        return cause;
    struct stat existing{};
    if (::lstat(to.constData(), &existing) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// A calendar folder that an earlier version began in place and a kill interrupted: nothing in it
// but the app's mark or the temporary copies of its first files (never an event, never
// "displayname"), and the mark or its copy to show it is the app's. An empty folder may be anyone's.
bool isUnfinishedInPlace(const QString &path)
{
    static const QRegularExpression mark(QStringLiteral("^\\.vemparisto(\\.[A-Za-z0-9]{6})?$"));
    static const QRegularExpression firstFiles(QStringLiteral("^(displayname|color)\\.[A-Za-z0-9]{6}$|^color$"));
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    bool marked = false;
    for (const QFileInfo &entry : entries) {
        if (!entry.isFile() || entry.isSymLink())
            return false;
        if (mark.match(entry.fileName()).hasMatch())
            marked = true;
        else if (!firstFiles.match(entry.fileName()).hasMatch())
            return false;
    }
    return marked;
}

} // namespace

QString CalendarStore::Error::description() const
{
    switch (code) {
    case Code::calendarNotFound:
        return QStringLiteral("The calendar no longer exists.");
    case Code::calendarReadOnly:
        return QStringLiteral("The calendar is read-only.");
    case Code::sourceRejected:
        return detail.isEmpty() ? QStringLiteral("The calendar could not be created.") : detail;
    case Code::invalidIdentifier:
        return QStringLiteral("The calendar item identifier is not valid.");
    case Code::writeFailed:
        // The detail is a sentence of its own (StorageError's).
        return detail.isEmpty() ? QStringLiteral("The calendar could not be written.")
                                : QStringLiteral("The calendar could not be written. ") + detail;
    case Code::eventNotRemoved:
        return QStringLiteral("An old event could not be removed from the calendar.");
    case Code::calendarNotRemoved:
        return QStringLiteral("The calendar could not be removed.");
    }
    return {};
}

QString VdirCalendarStore::defaultRoot()
{
    const QString fromEnvironment = qEnvironmentVariable("VEMPARISTO_CALENDAR_DIR");
    return fromEnvironment.isEmpty() ? QDir::homePath() + QStringLiteral("/.calendars") : fromEnvironment;
}

VdirCalendarStore::VdirCalendarStore(QString root) : m_root(QDir::cleanPath(std::move(root))) {}

bool VdirCalendarStore::modeAllowsWriting(const QString &path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    if (info.st_uid == ::geteuid())
        return info.st_mode & S_IWUSR;
    if (info.st_gid == ::getegid())
        return info.st_mode & S_IWGRP;
    return info.st_mode & S_IWOTH;
}

CalendarStore::Result<void> VdirCalendarStore::open()
{
    if (QFileInfo(m_root).isDir())
        return {};
    if (const auto made = Paths::makePrivatePath(m_root); !made)
        return std::unexpected(error(Error::Code::writeFailed, storageErrorMessage(made.error())));
    // Without its mark the folder merely stays when the app's data goes.
    QFile mark(m_root + QLatin1Char('/') + madeRootFile);
    (void)mark.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return {};
}

bool VdirCalendarStore::removeRootIfOnlyOwn(const QString &root)
{
    const QStringList entries = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (entries != QStringList{madeRootFile})
        return false;
    return QFile::remove(root + QLatin1Char('/') + madeRootFile) && QDir().rmdir(root);
}

QString VdirCalendarStore::calendarPath(const QString &id) const
{
    return m_root + QLatin1Char('/') + id;
}

std::optional<QString> VdirCalendarStore::eventPath(const QString &id) const
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    const QString calendarId = id.left(slash);
    const QString uid = id.mid(slash + 1);
    if (!isSegment(calendarId) || !isSegment(uid))
        return std::nullopt;
    return calendarPath(calendarId) + QLatin1Char('/') + uid + icsSuffix;
}

QList<CalendarStore::Source> VdirCalendarStore::sources() const
{
    return {Source{localSourceId, QStringLiteral("Calendar folder"), SourceType::local}};
}

QList<CalendarStore::Calendar> VdirCalendarStore::calendars() const
{
    QList<Calendar> out;
    QStringList names = QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        if (auto found = calendar(name))
            out.append(*found);
    }
    return out;
}

std::optional<CalendarStore::Calendar> VdirCalendarStore::calendar(const QString &id) const
{
    if (!isSegment(id))
        return std::nullopt;
    const QString path = calendarPath(id);
    if (!QFileInfo(path).isDir())
        return std::nullopt;
    Calendar out;
    out.id = id;
    // A folder shut to this user keeps the name it was last seen with; the folder's own name only
    // stands in for a calendar never seen named.
    const std::optional<QString> name = readDisplayName(path);
    {
        const std::lock_guard lock(m_namesMutex);
        if (name && !name->isEmpty())
            m_namesSeen.insert(id, *name);
        else if (name)
            m_namesSeen.remove(id);
        out.title = m_namesSeen.value(id, id);
    }
    out.color = parseColor(readSmallFile(path + QStringLiteral("/color")));
    if (!out.color.isValid())
        out.color = QColor(0x8e, 0x8e, 0x93);
    out.allowsContentModifications = modeAllowsWriting(path);
    out.sourceId = localSourceId;
    out.madeByThisApp = QFileInfo(path + QLatin1Char('/') + madeByThisAppFile).isFile();
    return out;
}

std::optional<CalendarStore::Calendar> VdirCalendarStore::defaultCalendar() const
{
    if (auto named = calendar(QStringLiteral("default")))
        return named;
    const QList<Calendar> all = calendars();
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

CalendarStore::Result<CalendarStore::Calendar> VdirCalendarStore::createCalendar(const QString &title,
                                                                                 const QString &sourceId,
                                                                                 const QColor &color)
{
    if (sourceId != localSourceId)
        return std::unexpected(error(Error::Code::sourceRejected, QStringLiteral("Unknown calendar source.")));
    if (const auto prepared = open(); !prepared)
        return std::unexpected(prepared.error());
    if (!modeAllowsWriting(m_root))
        return std::unexpected(error(Error::Code::sourceRejected, QStringLiteral("The calendar folder is read-only.")));
    // Built whole under a hidden name (mkdtemp makes it owner-only), then renamed into place: a
    // kill at any moment leaves either no calendar or a finished one carrying the app's mark.
    QByteArray building = QFile::encodeName(m_root + QLatin1Char('/') + unfinishedCalendarPrefix) + "XXXXXX";
    if (!::mkdtemp(building.data())) {
        const int cause = errno;
        return std::unexpected(error(Error::Code::sourceRejected, storageErrorMessage(storageErrorFromErrno(cause))));
    }
    const QString buildPath = QFile::decodeName(building);
    auto written = AtomicFile::write(buildPath + QLatin1Char('/') + madeByThisAppFile,
                                     QByteArrayLiteral("Made by Vemparisto for the due dates it exports.\n"));
    if (written)
        written = AtomicFile::write(buildPath + QStringLiteral("/displayname"), title.toUtf8());
    if (written)
        written = AtomicFile::write(buildPath + QStringLiteral("/color"), color.name(QColor::HexRgb).toUtf8());
    if (!written) {
        QDir(buildPath).removeRecursively();
        return std::unexpected(error(Error::Code::sourceRejected, storageErrorMessage(written.error())));
    }
    const QString base = slug(title);
    for (int n = 1;; ++n) {
        const QString id = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        const int cause = moveIntoPlace(building, QFile::encodeName(calendarPath(id)));
        if (cause == 0)
            return *calendar(id);
        if (cause != EEXIST && cause != ENOTEMPTY) {
            QDir(buildPath).removeRecursively();
            return std::unexpected(error(Error::Code::sourceRejected, storageErrorMessage(storageErrorFromErrno(cause))));
        }
    }
}

CalendarStore::Result<void> VdirCalendarStore::removeCalendar(const QString &id)
{
    const auto found = calendar(id);
    if (!found)
        return std::unexpected(error(Error::Code::calendarNotFound));
    if (!found->allowsContentModifications || !modeAllowsWriting(m_root))
        return std::unexpected(error(Error::Code::calendarReadOnly));
    const QString prefix = id + QLatin1Char('/');
    for (const QString &key : m_pending.keys()) {
        if (key.startsWith(prefix)) {
            m_pending.remove(key);
            m_pendingOrder.removeAll(key);
        }
    }
    // Out of sight in one step, then emptied: a kill in between leaves only a hidden folder, never
    // a calendar that lost some of its events or its mark.
    // mkdtemp reserves a free name; a rename onto an empty folder replaces it.
    QByteArray removing = QFile::encodeName(m_root + QLatin1Char('/') + removedCalendarPrefix) + "XXXXXX";
    if (!::mkdtemp(removing.data()))
        return std::unexpected(error(Error::Code::calendarNotRemoved));
    if (::rename(QFile::encodeName(calendarPath(id)).constData(), removing.constData()) != 0) {
        ::rmdir(removing.constData());
        return std::unexpected(error(Error::Code::calendarNotRemoved));
    }
    if (!QDir(QFile::decodeName(removing)).removeRecursively())
        qCWarning(lcVdirCalendar).noquote() << "⚠️ [Storage] A removed calendar's files are left until the next start";
    return {};
}

CalendarStore::Result<CalendarStore::OwnCalendarRemoval> VdirCalendarStore::removeOwnCalendar(const QString &id,
                                                                                               const QString &ownUidPrefix)
{
    const auto found = calendar(id);
    if (!found)
        return std::unexpected(error(Error::Code::calendarNotFound));
    if (!found->allowsContentModifications)
        return std::unexpected(error(Error::Code::calendarReadOnly));
    // What this application writes in its calendar, and the temporary copies a kill may leave of it.
    static const QRegularExpression copy(QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    const auto written = [&ownUidPrefix](const QString &name) {
        const QString whole = copy.match(name).hasMatch() ? name.chopped(7) : name;
        if (whole == madeByThisAppFile || whole == QLatin1String("displayname") || whole == QLatin1String("color"))
            return true;
        return !ownUidPrefix.isEmpty() && whole.startsWith(ownUidPrefix) && whole.endsWith(icsSuffix)
               && isSegment(whole.chopped(icsSuffix.size()));
    };
    const QString path = calendarPath(id);
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList ours;
    bool othersThere = false;
    for (const QFileInfo &entry : entries) {
        if (entry.isFile() && !entry.isSymLink() && written(entry.fileName()))
            ours.append(entry.fileName());
        else
            othersThere = true;
    }
    if (!othersThere) {
        if (auto removed = removeCalendar(id); !removed)
            return std::unexpected(removed.error());
        return OwnCalendarRemoval{};
    }

    const QString prefix = id + QLatin1Char('/');
    for (const QString &key : m_pending.keys()) {
        if (key.startsWith(prefix)) {
            m_pending.remove(key);
            m_pendingOrder.removeAll(key);
        }
    }
    // The events first, the calendar's name and colour next, the mark last.
    const auto rank = [](const QString &name) {
        return name.startsWith(madeByThisAppFile) ? 2 : (name.startsWith(QLatin1String("displayname")) || name.startsWith(QLatin1String("color"))) ? 1 : 0;
    };
    std::stable_sort(ours.begin(), ours.end(), [&rank](const QString &a, const QString &b) { return rank(a) < rank(b); });
    for (const QString &name : std::as_const(ours)) {
        if (!QFile::remove(path + QLatin1Char('/') + name) && QFileInfo::exists(path + QLatin1Char('/') + name))
            return std::unexpected(error(Error::Code::calendarNotRemoved));
    }
    qCInfo(lcVdirCalendar).noquote() << "🗑️ [Storage] Kept a calendar folder that holds files this app did not write:" << id;
    return OwnCalendarRemoval{path};
}

void VdirCalendarStore::removeLeftovers(const QStringList &ownCalendarIds)
{
    const QDateTime untouchedSince = QDateTime::currentDateTimeUtc().addSecs(-DataFolderTidy::leftoverMinimumAge.count());
    const QStringList folders =
        QDir(m_root).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString &name : folders) {
        const QString path = calendarPath(name);
        const QFileInfo info(path);
        if (info.ownerId() != ::geteuid())
            continue;
        if (name.startsWith(removedCalendarPrefix)) {
            if (QDir(path).removeRecursively())
                qCInfo(lcVdirCalendar).noquote() << "🧹 [Storage] Removed what was left of a removed calendar:" << name;
            continue;
        }
        if (info.lastModified().toUTC() > untouchedSince)
            continue;
        if (name.startsWith(unfinishedCalendarPrefix) || isUnfinishedInPlace(path)) {
            if (QDir(path).removeRecursively())
                qCInfo(lcVdirCalendar).noquote() << "🧹 [Storage] Removed a calendar folder left unfinished:" << name;
        }
    }
    for (const Calendar &found : calendars()) {
        if (!found.madeByThisApp && !ownCalendarIds.contains(found.id))
            continue;
        // Everything in this folder is this application's: the files it writes whole.
        DataFolderTidy::run(calendarPath(found.id),
                            {QStringLiteral("*.ics"), QStringLiteral("displayname"), QStringLiteral("color"), madeByThisAppFile});
    }
}

QStringList VdirCalendarStore::eventIds(const QString &calendarId) const
{
    QStringList out;
    if (!isSegment(calendarId))
        return out;
    const QStringList files = QDir(calendarPath(calendarId)).entryList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const QString stem = file.chopped(icsSuffix.size());
        if (isSegment(stem))
            out.append(eventId(calendarId, stem));
    }
    return out;
}

std::optional<CalendarStore::Event> VdirCalendarStore::event(const QString &id) const
{
    if (const auto pending = m_pending.constFind(id); pending != m_pending.constEnd())
        return *pending;
    const auto path = eventPath(id);
    if (!path)
        return std::nullopt;
    auto event = ICalendarFile::readMain(readFile(*path));
    if (!event)
        return std::nullopt;
    event->id = id;
    event->calendarId = id.left(id.indexOf(QLatin1Char('/')));
    return event;
}

CalendarStore::Result<QString> VdirCalendarStore::saveEvent(const Event &event)
{
    Event saved = event;
    if (saved.id.isEmpty()) {
        if (!isSegment(saved.calendarId) || !isSegment(saved.uid))
            return std::unexpected(error(Error::Code::invalidIdentifier));
        saved.id = eventId(saved.calendarId, saved.uid);
    }
    if (!eventPath(saved.id))
        return std::unexpected(error(Error::Code::invalidIdentifier));
    saved.calendarId = saved.id.left(saved.id.indexOf(QLatin1Char('/')));
    saved.uid = saved.id.mid(saved.id.indexOf(QLatin1Char('/')) + 1);
    if (!calendar(saved.calendarId))
        return std::unexpected(error(Error::Code::calendarNotFound));
    if (!m_pending.contains(saved.id))
        m_pendingOrder.append(saved.id);
    m_pending.insert(saved.id, saved);
    return saved.id;
}

CalendarStore::Result<void> VdirCalendarStore::removeEvent(const QString &id)
{
    if (!eventPath(id))
        return std::unexpected(error(Error::Code::invalidIdentifier));
    if (!m_pending.contains(id))
        m_pendingOrder.append(id);
    m_pending.insert(id, std::nullopt);
    return {};
}

CalendarStore::Result<void> VdirCalendarStore::commit()
{
    while (!m_pendingOrder.isEmpty()) {
        const QString id = m_pendingOrder.first();
        const std::optional<Event> change = m_pending.value(id);
        const QString path = *eventPath(id);
        const QString folder = QFileInfo(path).path();
        if (!QFileInfo(folder).isDir())
            return std::unexpected(error(Error::Code::calendarNotFound));
        if (!modeAllowsWriting(folder))
            return std::unexpected(error(Error::Code::calendarReadOnly));
        if (change) {
            const QByteArray existing = readFile(path);
            const auto written = AtomicFile::write(path, ICalendarFile::write(*change, existing));
            if (!written)
                return std::unexpected(error(Error::Code::writeFailed, storageErrorMessage(written.error())));
        } else if (QFileInfo::exists(path) && !QFile::remove(path)) {
            return std::unexpected(error(Error::Code::eventNotRemoved));
        }
        m_pendingOrder.removeFirst();
        m_pending.remove(id);
    }
    return {};
}

namespace {

// Why a calendar's folder could not be opened, as the student would be told it.
QString unreadableReason(int cause)
{
    switch (cause) {
    case EACCES:
    case EPERM:
        return QStringLiteral("Its folder may not be read by your account.");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("Its folder is no longer there.");
    case EMFILE:
    case ENFILE:
    case ENOMEM:
        return QStringLiteral("The computer is short of resources; try again in a moment.");
    default:
        return QStringLiteral("Its folder could not be opened (%1).").arg(QString::fromLocal8Bit(std::strerror(cause)));
    }
}

} // namespace

QList<CalendarStore::Unreadable> VdirCalendarStore::unreadableCalendars(const QStringList &calendarIds) const
{
    QList<Unreadable> out;
    for (const QString &calendarId : calendarIds) {
        if (!isSegment(calendarId))
            continue;
        DIR *folder = ::opendir(QFile::encodeName(calendarPath(calendarId)).constData());
        if (folder)
            ::closedir(folder);
        else
            out.append({calendarId, unreadableReason(errno)});
    }
    return out;
}

QList<CalendarStore::Event> VdirCalendarStore::events(const QDateTime &start, const QDateTime &end,
                                                      const QStringList &calendarIds, QStringList *cutShort) const
{
    QList<Event> out;
    for (const QString &calendarId : calendarIds) {
        if (!isSegment(calendarId))
            continue;
        const QString folder = calendarPath(calendarId);
        const QStringList files = QDir(folder).entryList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name);
        for (const QString &file : files) {
            const QString stem = file.chopped(icsSuffix.size());
            if (!isSegment(stem))
                continue;
            bool partial = false;
            const QList<Event> found = ICalendarFile::occurrences(readFile(folder + QLatin1Char('/') + file),
                                                                  eventId(calendarId, stem), start, end, &partial);
            if (partial && cutShort && !cutShort->contains(calendarId))
                cutShort->append(calendarId);
            for (Event event : found) {
                event.calendarId = calendarId;
                out.append(std::move(event));
            }
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Event &a, const Event &b) { return a.startDate < b.startDate; });
    return out;
}
