// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A TZID names a zone; it is never a path. A name the system's time-zone database lists (an alias
// too, or a Windows name of such a zone) is read by the database; any other name by the file's
// VTIMEZONE of that name, or without one as a floating time, never as UTC. Names that lead out of
// the database (up with "..", absolute, to a FIFO that would block the read for good) open
// nothing: a watch on each file they lead to says so.
#include "ICalendarSamples.h"
#include "OpenWatch.h"
#include "Platform/ICalendarFile.h"
#include "Platform/SystemTimeZones.h"

#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace timezonename {

QByteArray databaseFile(const QString &id)
{
    QFile file(SystemTimeZones::databaseFolder + QLatin1Char('/') + id);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An event at 12:00 on 9 March 2025 in the zone `tzid`, beside `definition` (a VTIMEZONE whose
// own TZID is replaced by `tzid`) when there is one.
QByteArray noonEvent(const QByteArray &tzid, const char *definition)
{
    QByteArray zone(definition ? definition : "");
    const qsizetype name = zone.indexOf("TZID:");
    if (name >= 0)
        zone.replace(name + 5, zone.indexOf("\r\n", name) - name - 5, tzid);
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n" + zone
           + "BEGIN:VEVENT\r\nUID:noon\r\nSUMMARY:Noon\r\nDTSTART;TZID=" + tzid
           + ":20250309T120000\r\nDURATION:PT1H\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

QDateTime utc(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute), Qt::UTC);
}

TEST(TimeZoneName, EachNameIsReadAsItsZoneAndNoneIsOpenedAsAFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    OpenWatch watch(folder.path());
    // Tokyo's zone file where the names lead: read, it would put noon at 03:00Z.
    const QByteArray tokyo = databaseFile(QStringLiteral("Asia/Tokyo"));
    ASSERT_FALSE(tokyo.isEmpty());
    const QByteArray decoy = QFile::encodeName(watch.file(QStringLiteral("Eastern"), tokyo));
    const QByteArray fifo = QFile::encodeName(watch.fifo(QStringLiteral("pipe"), tokyo));
    // From the database's folder up to the root, then down into the watched folder.
    const QByteArray up = "../../../../../../../..";

    const QDateTime newYorkNoon = utc(9, 16); // 12:00 EDT, the day the clocks go forward
    const QDateTime berlinNoon = utc(9, 11);  // 12:00 CET
    const QDateTime floating(QDate(2025, 3, 9), QTime(12, 0)); // on this machine's clock
    QByteArray xLicLocation(newYorkZone);
    xLicLocation.replace("BEGIN:DAYLIGHT", "X-LIC-LOCATION:" + up + decoy + "\r\nBEGIN:DAYLIGHT");
    struct Case
    {
        const char *what;
        QByteArray tzid;
        const char *definition;
        QDateTime expected;
    };
    const Case cases[] = {
        {"a database ID", "America/New_York", nullptr, newYorkNoon},
        {"a database ID beside its definition", "America/New_York", newYorkZone, newYorkNoon},
        {"an alias", "US/Eastern", nullptr, newYorkNoon},
        {"an alias of another name", "Asia/Calcutta", nullptr, utc(9, 6, 30)},
        {"a Windows name", "Eastern Standard Time", nullptr, newYorkNoon},
        {"another Windows name", "W. Europe Standard Time", nullptr, berlinNoon},
        {"a UTC offset", "UTC+05:00", nullptr, utc(9, 7)},
        {"Lightning's prefix", "/mozilla.org/20070129_1/America/New_York", newYorkZone, newYorkNoon},
        {"Citadel's prefix", "/citadel.org/20250101_1/America/New_York", newYorkZone, newYorkNoon},
        {"one word the database lacks, defined in the file", "Eastern", newYorkZone, newYorkNoon},
        {"another such word", "Berlin", berlinZone, berlinNoon},
        {"one word, no definition", "Eastern", nullptr, floating},
        {"another, no definition", "Berlin", nullptr, floating},
        {"up and out, defined in the file", up + decoy, newYorkZone, newYorkNoon},
        {"up and out, no definition", up + decoy, nullptr, floating},
        {"absolute, defined in the file", decoy, newYorkZone, newYorkNoon},
        {"absolute, no definition", decoy, nullptr, floating},
        {"a FIFO, defined in the file", up + fifo, newYorkZone, newYorkNoon},
        {"a FIFO, no definition", up + fifo, nullptr, floating},
        {"a FIFO by its absolute path", fifo, nullptr, floating},
        {"libical's prefix before a way out", "/freeassociation.sourceforge.net/Tzfile/" + up + decoy, nullptr, floating},
        {"a definition whose location leads out", "Custom", xLicLocation.constData(), newYorkNoon},
        {"the terminal", "../../../../dev/tty", nullptr, floating},
        {"a link out of the database", "localtime", nullptr, floating},
        {"a file of the database that is no zone", "leapseconds", nullptr, floating},
        {"a table of the database", "zone1970.tab", nullptr, floating},
        {"very long, no definition", "America/" + QByteArray(5000, 'x'), nullptr, floating},
        {"very long, defined in the file", "America/" + QByteArray(5000, 'x'), newYorkZone, newYorkNoon},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = noonEvent(c.tzid, c.definition);
        const auto events = ICalendarFile::occurrences(bytes, QStringLiteral("personal/noon"), utc(1, 0), utc(31, 0));
        const QString expected = c.expected.toUTC().toString(Qt::ISODate);
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0].startDate.toUTC().toString(Qt::ISODate), expected);
        EXPECT_EQ(events[0].startDate.secsTo(events[0].endDate), 3600);
        const auto main = ICalendarFile::readMain(bytes);
        ASSERT_TRUE(main);
        EXPECT_EQ(main->startDate.toUTC().toString(Qt::ISODate), expected);
        EXPECT_EQ(watch.opened(), QStringList()) << "a name led to a file outside the database";
    }

    // Every property that takes a TZID, each naming a way out.
    const QByteArray prefixed = "/freeassociation.sourceforge.net/Tzfile/" + up + decoy;
    const QByteArray everywhere = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:all\r\n"
                                  "SUMMARY:All\r\nDTSTART;TZID=" + up + decoy + ":20250303T120000\r\nDTEND;TZID=" + prefixed
                                  + ":20250303T130000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE;COUNT=4\r\n"
                                    "EXDATE;TZID=" + up + fifo + ":20250310T120000\r\nRDATE;TZID=" + prefixed
                                  + ":20250320T120000\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:all\r\nRECURRENCE-ID;TZID=" + up + fifo
                                  + ":20250305T120000\r\nDTSTART;TZID=" + fifo + ":20250306T120000\r\nDURATION:PT1H\r\n"
                                    "SUMMARY:Moved\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    QList<QDateTime> starts;
    for (const CalendarStore::Event &e : ICalendarFile::occurrences(everywhere, QStringLiteral("personal/all"), utc(1, 0), utc(31, 0)))
        starts.append(e.startDate.toUTC());
    std::sort(starts.begin(), starts.end());
    const auto local = [](int day) { return QDateTime(QDate(2025, 3, day), QTime(12, 0)).toUTC(); };
    // Read on the local clock: Mondays and Wednesdays from the 3rd, four times, the 5th moved to
    // the 6th, the 10th taken out, the 20th added.
    EXPECT_EQ(starts, (QList<QDateTime>{local(3), local(6), local(12), local(20)}));
    EXPECT_TRUE(ICalendarFile::readMain(everywhere));
    EXPECT_EQ(watch.opened(), QStringList());
}

// The lookup itself: names the database lists, and nothing else, whatever they hold.
TEST(TimeZoneName, OnlyNamesTheDatabaseListsAreZones)
{
    for (const char *listed : {"America/New_York", "US/Eastern", "Europe/Berlin", "Etc/GMT+5", "EST5EDT", "CET", "UTC"}) {
        const auto zone = SystemTimeZones::zone(QString::fromLatin1(listed));
        ASSERT_TRUE(zone) << listed;
        EXPECT_TRUE(zone->isValid()) << listed;
    }
    EXPECT_EQ(SystemTimeZones::zone(u"Eastern Standard Time")->id(), QByteArray("America/New_York"));
    for (const char *unknown : {"Eastern", "Berlin", "Central", "Custom", "america/new_york", "America/New_York/", "/America/New_York",
                                "America//New_York", "America/../America/New_York", "./UTC", "posix/../UTC", "localtime",
                                "leapseconds", "zone.tab", "tzdata.zi", "", "UTC+1", "UTC+01:00x"}) {
        EXPECT_FALSE(SystemTimeZones::zone(QString::fromLatin1(unknown))) << unknown;
    }
    const char16_t withNul[] = u"America/New_York\0/../../etc/passwd";
    EXPECT_FALSE(SystemTimeZones::zone(QStringView(withNul, std::size(withNul) - 1)));
    EXPECT_FALSE(SystemTimeZones::zone(QString(100000, QLatin1Char('A'))));
}

// What the database's lists name counts only where its file is a plain file inside the database:
// not a link out of it, not a FIFO, not a folder, not a name that climbs out. A list file that is
// a FIFO is not waited on.
TEST(TimeZoneName, AListedNameCountsOnlyAsAPlainFileInsideTheDatabase)
{
    QTemporaryDir outside, database;
    ASSERT_TRUE(outside.isValid() && database.isValid());
    const QString root = database.path();
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    };
    write(root + QStringLiteral("/tzdata.zi"), "# version test\nZ Good/Zone 0 - X\nL Good/Zone Link/Inside\nL Good/Zone Link/Outside\n"
                                             "Z Pipe 0 - X\nZ Missing 0 - X\nZ ../Escape 0 - X\nZ Folder 0 - X\n"
                                             "R d 1916 o - Jun 14 23s 1 S\n");
    write(root + QStringLiteral("/zone1970.tab"), "# comment\nXX\t+0000+00000\tTab/Zone\tsomewhere\n");
    write(root + QStringLiteral("/zone.tab"), "YY\t+0000+00000\tTab/Missing\n");
    write(root + QStringLiteral("/Good/Zone"), "TZif");
    write(root + QStringLiteral("/Tab/Zone"), "TZif");
    write(outside.path() + QStringLiteral("/Escape"), "TZif");
    write(outside.path() + QStringLiteral("/elsewhere"), "TZif");
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("Folder")));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("Link")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../Good/Zone"), root + QStringLiteral("/Link/Inside")));
    ASSERT_TRUE(QFile::link(outside.path() + QStringLiteral("/elsewhere"), root + QStringLiteral("/Link/Outside")));
    OpenWatch watch(root);
    watch.fifo(QStringLiteral("Pipe"), "TZif");

    EXPECT_EQ(SystemTimeZones::listedIds(root), (QSet<QByteArray>{"Good/Zone", "Link/Inside", "Tab/Zone"}));
    EXPECT_EQ(watch.opened(), (QStringList{QStringLiteral("tzdata.zi"), QStringLiteral("zone.tab"), QStringLiteral("zone1970.tab")}))
        << "the lists only";

    // A list that is a FIFO is passed over, though a writer waits at it.
    QTemporaryDir piped;
    ASSERT_TRUE(piped.isValid());
    OpenWatch pipedWatch(piped.path());
    pipedWatch.fifo(QStringLiteral("tzdata.zi"), "Z Good 0 - X\n");
    write(piped.path() + QStringLiteral("/Good"), "TZif");
    EXPECT_EQ(SystemTimeZones::listedIds(piped.path()), QSet<QByteArray>());
}

} // namespace timezonename
