// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as the stored cookie archive (it comes back from the keyring or the secrets file).
// What decodes must encode to an archive that decodes to the same cookies: the session re-archives
// the cookies it restored, and a cookie lost on the way signs the student out.
#include "CanvasAuth/CookieArchive.h"
#include "FuzzCheck.h"

#include <QTimeZone>

namespace {

bool sameCookie(const QNetworkCookie &a, const QNetworkCookie &b)
{
    return a.name() == b.name() && a.value() == b.value() && a.domain() == b.domain() && a.path() == b.path()
        && a.isSecure() == b.isSecure() && a.isHttpOnly() == b.isHttpOnly()
        && a.isSessionCookie() == b.isSessionCookie()
        && (a.isSessionCookie() || a.expirationDate().toMSecsSinceEpoch() == b.expirationDate().toMSecsSinceEpoch());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A fixed "now", so an input decodes the same way on every run.
    static const QDateTime now(QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc());
    const QByteArray input = Fuzz::bytes(data, size);

    // The stored text, and the same bytes as the JSON document inside it.
    for (const QString &text : {QString::fromUtf8(input), QString::fromLatin1(input.toBase64())}) {
        const auto decoded = CookieArchive::decode(text, now);
        if (!decoded)
            continue;
        FUZZ_CHECK(decoded->skipped >= 0);
        const auto encoded = CookieArchive::encode(decoded->cookies);
        const auto again = CookieArchive::decode(encoded.text, now);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->skipped == 0);
        FUZZ_CHECK(again->cookies.size() == decoded->cookies.size());
        for (qsizetype i = 0; i < again->cookies.size(); ++i)
            FUZZ_CHECK(sameCookie(again->cookies[i], decoded->cookies[i]));
    }
    return 0;
}
