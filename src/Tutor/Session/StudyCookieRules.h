// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QNetworkCookie>
#include <QString>
#include <QUrl>

class SessionCookieJar;

// Which of the study browser's cookies the tutor's own downloads may carry: only those the
// browser itself would send to the school's host. Matching follows RFC 6265: a host-only cookie
// (no leading dot) belongs to its exact host; a domain cookie to that domain and its sub-domains,
// at a label boundary ("evilschool.example" is not in "school.example"). Path, Secure and expiry
// are then the jar's business when it attaches cookies to a request.
namespace StudyCookieRules {

// RFC 6265 §5.1.3: `host` equals `domain`, or ends with "." + `domain` and is not an IP address.
bool domainMatches(const QString &host, const QString &domain);
// The cookie would be sent to `schoolHost` (host-only: the same host; domain: a match).
bool belongsToSchool(const QNetworkCookie &cookie, const QString &schoolHost);

// Keeps `jar` in step with the browser's cookie store, for the school's cookies only.
// Returns whether the jar changed.
bool mirrorAdded(SessionCookieJar &jar, const QNetworkCookie &cookie, const QString &schoolHost);
bool mirrorRemoved(SessionCookieJar &jar, const QNetworkCookie &cookie, const QString &schoolHost);

} // namespace StudyCookieRules

// Which addresses chosen by a page (embedded documents, overlays, links) the tutor may fetch:
// http(s) only, and never this machine, a private network or a link-local host unless it is the
// school's own host (a school on the local network, or the demo school on loopback).
namespace ContentAddressRules {

bool mayFetch(const QUrl &url, const QString &schoolHost);

} // namespace ContentAddressRules
