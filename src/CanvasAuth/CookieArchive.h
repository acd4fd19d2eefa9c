// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QNetworkCookie>
#include <QString>

#include <optional>

// The stored form of the Canvas cookies between launches: a JSON document of our own, versioned,
// wrapped in standard Base64 with padding and without line breaks.
//
//   {"format":"vemparisto-cookie-archive","version":1,
//    "cookies":[{"name":…,"value":…,"domain":…,"path":…,"expires":"2026-…Z","secure":true,"httpOnly":true}]}
//
// Names and values are bytes; they are kept as text with one character per byte (Latin-1), so
// any byte survives. "expires" is absent for a session cookie.
namespace CookieArchive {

inline const QString formatName = QStringLiteral("vemparisto-cookie-archive");
constexpr int version = 1;

struct Encoded
{
    QString text;      // the Base64 text to store
    qsizetype jsonBytes = 0; // size of the document before Base64
};

Encoded encode(const QList<QNetworkCookie> &cookies);

struct Decoded
{
    QList<QNetworkCookie> cookies;
    int skipped = 0; // entries from which no usable cookie could be made
};

// Absent when the text is not Base64, not our document, of another version, or holds a value of
// the wrong type. An entry without a name or domain, or one that has already expired at `now`,
// is skipped rather than spoiling the rest.
std::optional<Decoded> decode(const QString &text, const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace CookieArchive
