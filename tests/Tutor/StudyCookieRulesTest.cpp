// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/NetworkSession.h"
#include "Tutor/Session/StudyCookieRules.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

QNetworkCookie cookie(const char *name, const char *domain, const char *path = "/", bool secure = false,
                      std::optional<qint64> expiresInSeconds = std::nullopt)
{
    QNetworkCookie c(name, "v");
    c.setDomain(QString::fromLatin1(domain));
    c.setPath(QString::fromLatin1(path));
    c.setSecure(secure);
    if (expiresInSeconds)
        c.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(*expiresInSeconds));
    return c;
}

QStringList namesSentTo(SessionCookieJar &jar, const char *url)
{
    QStringList names;
    for (const auto &c : jar.cookiesForUrl(QUrl(QString::fromLatin1(url))))
        names.append(QString::fromLatin1(c.name()));
    names.sort();
    return names;
}

} // namespace

TEST(StudyCookieRules, OnlyTheSchoolsCookiesAreMirrored)
{
    const QString school = QStringLiteral("school.example.edu");
    const struct
    {
        QNetworkCookie cookie;
        bool mirrored;
    } cases[] = {
        {cookie("host_only", "school.example.edu"), true},
        {cookie("parent_domain", ".example.edu"), true},
        {cookie("own_domain", ".school.example.edu"), true},
        {cookie("upper_case", "SCHOOL.example.edu"), true},
        {cookie("suffix_lookalike", "evilschool.example.edu"), false},
        {cookie("lookalike_domain", ".evilschool.example.edu"), false},
        {cookie("sub_host_only", "files.school.example.edu"), false},
        {cookie("sub_domain", ".files.school.example.edu"), false},
        {cookie("idp", ".idp.example.com"), false},
        {cookie("top_level", ".edu"), false},
        {cookie("no_domain", ""), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StudyCookieRules::belongsToSchool(c.cookie, school), c.mirrored) << c.cookie.name().constData();

    EXPECT_TRUE(StudyCookieRules::domainMatches(QStringLiteral("a.b.example"), QStringLiteral("example")));
    EXPECT_FALSE(StudyCookieRules::domainMatches(QStringLiteral("127.0.0.1"), QStringLiteral("0.0.1")));
    EXPECT_TRUE(StudyCookieRules::belongsToSchool(cookie("loopback", "127.0.0.1"), QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(StudyCookieRules::belongsToSchool(cookie("loopback", "127.0.0.1"), QStringLiteral("127.0.0.2")));
}

TEST(StudyCookieRules, MirroredCookiesAreSentByHostPathSecureAndExpiry)
{
    SessionCookieJar jar;
    const QString school = QStringLiteral("school.example.edu");
    for (const auto &c : {cookie("session", "school.example.edu"), cookie("wide", ".example.edu"),
                          cookie("files_only", "school.example.edu", "/files"),
                          cookie("secure", "school.example.edu", "/", true),
                          cookie("persistent", "school.example.edu", "/", false, 3600),
                          cookie("already_expired", "school.example.edu", "/", false, -3600),
                          cookie("evil", "evilschool.example.edu")})
        StudyCookieRules::mirrorAdded(jar, c, school);

    const struct
    {
        const char *url;
        QStringList sent;
    } cases[] = {
        {"https://school.example.edu/courses/1", {"persistent", "secure", "session", "wide"}},
        {"http://school.example.edu/courses/1", {"persistent", "session", "wide"}},
        {"https://school.example.edu/files/9/download", {"files_only", "persistent", "secure", "session", "wide"}},
        {"https://school.example.edu/filesystem", {"persistent", "secure", "session", "wide"}},
        {"https://cdn.example.edu/x", {"wide"}},
        {"https://evilschool.example.edu/", {"wide"}}, // a sibling of the school: only the parent-domain cookie
    };
    for (const auto &c : cases)
        EXPECT_EQ(namesSentTo(jar, c.url), c.sent) << c.url;

    // The browser deleting a cookie, or re-setting it expired, removes it here too.
    StudyCookieRules::mirrorRemoved(jar, cookie("session", "school.example.edu"), school);
    StudyCookieRules::mirrorAdded(jar, cookie("persistent", "school.example.edu", "/", false, -10), school);
    EXPECT_EQ(namesSentTo(jar, "http://school.example.edu/"), QStringList({"wide"}));
}

TEST(ContentAddressRules, PageChosenAddressesStayOffTheLocalNetwork)
{
    const QString school = QStringLiteral("127.0.0.1");
    const struct
    {
        const char *url;
        bool allowed;
    } cases[] = {
        {"https://files.example.edu/a.pdf", true},
        {"http://203.0.113.7/handout.pdf", true},
        {"http://127.0.0.1:8742/files/1/download", true}, // the school itself
        {"http://127.0.0.2/idp", false},
        {"http://localhost/x", false},
        {"http://api.localhost/x", false},
        {"http://[::1]/x", false},
        {"http://10.1.2.3/x", false},
        {"http://172.20.0.1/x", false},
        {"http://192.168.1.1/router", false},
        {"http://169.254.169.254/latest/meta-data", false},
        {"http://[fe80::1]/x", false},
        {"http://[fd00::1]/x", false},
        {"http://[::ffff:192.168.0.1]/x", false},
        {"http://0.0.0.0/x", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://files.example.edu/a.pdf", false},
        {"/relative/path.pdf", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ContentAddressRules::mayFetch(QUrl(QString::fromLatin1(c.url)), school), c.allowed) << c.url;
    EXPECT_TRUE(ContentAddressRules::mayFetch(QUrl(QStringLiteral("http://192.168.1.5/courses/1")),
                                              QStringLiteral("192.168.1.5"))); // a school on the local network
}
