// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CanvasAuth/CanvasCookies.h"
#include "CanvasAuth/CookieArchive.h"
#include "Config/AppConfigStore.h"
#include "Platform/DefaultsStore.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

QNetworkCookie cookieOn(const QString &domain, const QByteArray &name = "c")
{
    QNetworkCookie cookie(name, "v");
    cookie.setDomain(domain);
    cookie.setPath(QStringLiteral("/"));
    return cookie;
}

class CookieRulesTest : public ::testing::Test
{
protected:
    void useSchool(const QString &address)
    {
        DefaultsStore::standard().setString(AppConfigStore::baseURLKey, address);
    }
    TestEnvironment m_environment;
};

TEST_F(CookieRulesTest, CanvasCookiesAreTheSchoolsOrTheHostingDomainsAtADotBoundary)
{
    useSchool(QStringLiteral("https://school.edu"));
    const struct
    {
        const char *domain;
        bool canvas;
    } cases[] = {
        {"school.edu", true},
        {".school.edu", true},
        {"canvas.school.edu", true},
        {"SCHOOL.EDU", true},
        {"school.edu.evil.example", false},
        {"evilschool.edu", false},
        {".evilschool.edu", false},
        {"edu", false},
        {"idp.other-provider.org", false},
        {"school.instructure.com", true},
        {".instructure.com", true},
        {"notinstructure.com", false},
        {"instructure.com.evil.example", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.domain);
        EXPECT_EQ(CanvasCookies::isCanvasCookie(cookieOn(QString::fromLatin1(c.domain))), c.canvas);
    }
}

TEST_F(CookieRulesTest, TheTestFollowsTheStoredSchoolAndFallsBackToTheHostingDomain)
{
    useSchool(QStringLiteral("https://first.edu"));
    EXPECT_TRUE(CanvasCookies::isCanvasCookie(cookieOn(QStringLiteral("first.edu"))));
    useSchool(QStringLiteral("https://second.edu"));
    EXPECT_FALSE(CanvasCookies::isCanvasCookie(cookieOn(QStringLiteral("first.edu"))));
    EXPECT_TRUE(CanvasCookies::isCanvasCookie(cookieOn(QStringLiteral("second.edu"))));

    useSchool(QStringLiteral("not an address"));
    EXPECT_FALSE(CanvasCookies::isCanvasCookie(cookieOn(QStringLiteral("second.edu"))));
    EXPECT_TRUE(CanvasCookies::isCanvasCookie(cookieOn(QStringLiteral("x.instructure.com"))));

    // A loopback school (the demo) is matched by its address.
    useSchool(QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_TRUE(CanvasCookies::isCanvasCookie(cookieOn(QStringLiteral("127.0.0.1"))));
    EXPECT_FALSE(CanvasCookies::isCanvasCookie(cookieOn(QStringLiteral("127.0.0.2"))));
}

TEST(CookieArchiveTest, CookiesSurviveTheRoundTripWithEveryAttribute)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-02T10:00:00.000Z"), Qt::ISODateWithMs);
    QNetworkCookie session("_canvas_session", QByteArray("a=b;c\x01\xff", 8));
    session.setDomain(QStringLiteral("school.edu"));
    session.setPath(QStringLiteral("/"));
    session.setHttpOnly(true);
    session.setSecure(true);
    QNetworkCookie persistent("log_session_id", "42");
    persistent.setDomain(QStringLiteral(".school.edu"));
    persistent.setPath(QStringLiteral("/courses"));
    persistent.setExpirationDate(now.addDays(30));
    QNetworkCookie third("_csrf_token", "token%2B");
    third.setDomain(QStringLiteral("x.instructure.com"));
    third.setPath(QStringLiteral("/"));

    const auto encoded = CookieArchive::encode({session, persistent, third});
    EXPECT_FALSE(encoded.text.contains(QLatin1Char('\n')));
    EXPECT_TRUE(QByteArray::fromBase64Encoding(encoded.text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors));

    const auto decoded = CookieArchive::decode(encoded.text, now);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->cookies.size(), 3);
    const QList<QNetworkCookie> original{session, persistent, third};
    for (int i = 0; i < 3; ++i) {
        const QNetworkCookie &back = decoded->cookies[i];
        SCOPED_TRACE(original[i].name().toStdString());
        EXPECT_EQ(back.name(), original[i].name());
        EXPECT_EQ(back.value(), original[i].value());
        EXPECT_EQ(back.domain(), original[i].domain());
        EXPECT_EQ(back.path(), original[i].path());
        EXPECT_EQ(back.isSecure(), original[i].isSecure());
        EXPECT_EQ(back.isHttpOnly(), original[i].isHttpOnly());
        EXPECT_EQ(back.isSessionCookie(), original[i].isSessionCookie());
        EXPECT_EQ(back.expirationDate(), original[i].expirationDate());
    }
}

TEST(CookieArchiveTest, MalformedArchivesAreUnreadableAsAWhole)
{
    const auto wrap = [](const char *json) { return QString::fromLatin1(QByteArray(json).toBase64()); };
    const struct
    {
        const char *label;
        QString text;
    } cases[] = {
        {"not Base64", QStringLiteral("***")},
        {"Base64 with a line break", QStringLiteral("eyJ9\nAA==")},
        {"empty", QString()},
        {"not JSON", wrap("while(1);")},
        {"a list at the root", wrap(R"([{"name":"a","domain":"b"}])")},
        {"another format", wrap(R"({"format":"other","version":1,"cookies":[]})")},
        {"a newer version", wrap(R"({"format":"vemparisto-cookie-archive","version":2,"cookies":[]})")},
        {"entry not an object", wrap(R"({"format":"vemparisto-cookie-archive","version":1,"cookies":["a"]})")},
        {"value of the wrong type",
         wrap(R"({"format":"vemparisto-cookie-archive","version":1,"cookies":[{"name":"a","domain":"b","secure":"yes"}]})")},
        {"a number as name",
         wrap(R"({"format":"vemparisto-cookie-archive","version":1,"cookies":[{"name":5,"domain":"b"}]})")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(CookieArchive::decode(c.text).has_value());
    }
}

TEST(CookieArchiveTest, EntriesThatMakeNoCookieAreSkippedAndTheRestKept)
{
    const QByteArray json = R"({"format":"vemparisto-cookie-archive","version":1,"cookies":[
        {"name":"kept","value":"1","domain":"school.edu","path":"/"},
        {"value":"no name","domain":"school.edu"},
        {"name":"expired","value":"1","domain":"school.edu","expires":"2000-01-01T00:00:00.000Z"},
        {"name":"bad date","value":"1","domain":"school.edu","expires":"soon"}]})";
    const auto decoded = CookieArchive::decode(QString::fromLatin1(json.toBase64()));
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->cookies.size(), 1);
    EXPECT_EQ(decoded->cookies.front().name(), QByteArray("kept"));
    EXPECT_EQ(decoded->skipped, 3);
}

} // namespace
