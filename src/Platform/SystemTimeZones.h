// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <optional>

// The system's time-zone database, asked only by the names it lists. QTimeZone(name) opens
// "/usr/share/zoneinfo/<name>" as given (a "../" name reads any file, a FIFO or a terminal blocks
// for good) and takes any other word of three letters or more as a zone at offset 0, so a name
// from outside reaches it only through here.
namespace SystemTimeZones {

// Where Qt reads its zones.
inline const QString databaseFolder = QStringLiteral("/usr/share/zoneinfo");

// The zone of `name`: an ID the database lists (a zone, or an alias such as "US/Eastern"), a
// Windows name of such a zone ("Eastern Standard Time"), or a UTC offset Qt knows without a file
// ("UTC+01:00"); nothing for any other name, which is never opened.
std::optional<QTimeZone> zone(QStringView name);

// The IDs the database in `folder` lists: the zones and aliases of its "tzdata.zi" and the zones
// of its "zone1970.tab" and "zone.tab", each only where its file is a plain file inside `folder`.
QSet<QByteArray> listedIds(const QString &folder);

} // namespace SystemTimeZones
