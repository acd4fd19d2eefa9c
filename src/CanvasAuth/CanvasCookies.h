// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QString>

// Which cookies belong to the school's Canvas: those whose domain is the school's host or the
// Canvas vendor's hosting domain, or lies below either at a dot boundary. A single-sign-on
// provider's cookies on another domain never count, nor do look-alike domains
// ("school.edu.evil.example", "evilschool.edu").
namespace CanvasCookies {

// The vendor's hosting domain (schools hosted by the vendor live below it).
inline const QString hostingDomainSuffix = QStringLiteral("instructure.com");

// The host of the current school address (read now, so the test follows a change of school);
// empty when the address has none.
QString currentSchoolHost();

bool isCanvasCookie(const QNetworkCookie &cookie, const QString &schoolHost);
bool isCanvasCookie(const QNetworkCookie &cookie); // against the current school
// The domain is `host` or below it at a dot boundary (ASCII case-insensitive; a leading dot of
// the cookie's domain is ignored).
bool domainMatches(const QString &cookieDomain, const QString &host);

// The Canvas cookies of `cookies`, in their order.
QList<QNetworkCookie> filter(const QList<QNetworkCookie> &cookies);

} // namespace CanvasCookies
