// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/Log.h"

#include <gtest/gtest.h>

namespace {

TEST(LogTest, RedactUrlKeepsSchemeHostPortAndPathOnly)
{
    struct Case
    {
        const char *input;
        const char *expected;
    };
    const Case cases[] = {
        {"https://school.example/api/v1/files/7/download?verifier=SECRET&download_frd=1",
         "https://school.example/api/v1/files/7/download"},
        {"https://student:hunter2@school.example:8443/login#token=abc", "https://school.example:8443/login"},
        {"http://127.0.0.1:3000/", "http://127.0.0.1:3000/"},
        {"https://generativelanguage.example/v1beta/models/m:generateContent?key=API_KEY",
         "https://generativelanguage.example/v1beta/models/m:generateContent"},
        {"https://school.example/courses/a%20b", "https://school.example/courses/a%20b"},
        // A Google calendar's id is its owner's address, plain or encoded, in the path.
        {"https://www.googleapis.com/calendar/v3/calendars/student%40example.edu/events?pageToken=p1",
         "https://www.googleapis.com/calendar/v3/calendars/…@…/events"},
        {"https://www.googleapis.com/calendar/v3/calendars/student@example.edu/events/e1",
         "https://www.googleapis.com/calendar/v3/calendars/…@…/events/e1"},
        {"https://host.example/a/first.last%2Bcourse%2540uni.example.ac.uk/b",
         "https://host.example/a/…@…/b"},
        {"http://[::1", "<invalid address>"},
        {"", "<invalid address>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Log::redactUrl(QString::fromLatin1(c.input)), QString::fromUtf8(c.expected));
    }
}

// Whatever a component wrote, the line leaves without an address or a query.
TEST(LogTest, RedactTextTakesEveryAddressAndQueryOutOfALine)
{
    struct Case
    {
        const char *input;
        const char *expected;
    };
    const Case cases[] = {
        {"🌐 [Network] GET https://www.googleapis.com/calendar/v3/calendars/student%40example.edu/events → 200",
         "🌐 [Network] GET https://www.googleapis.com/calendar/v3/calendars/…@…/events → 200"},
        {"✅ [Auth] Signed in as Student@Example.EDU", "✅ [Auth] Signed in as …@…"},
        {"student%2540example.edu and ünï.cödé@exämple.de", "…@… and …@…"},
        {"Redirect refused from http://127.0.0.1:4000/cb?code=4%2F0Abc&state=xyz#frag",
         "Redirect refused from http://127.0.0.1:4000/cb"},
        {"Opening vemparisto://oauth/callback?code=SECRETCODE now", "Opening vemparisto://oauth/callback now"},
        {"https://user:pw@school.example/path, then text", "https://school.example/path, then text"},
        // Text without an address stays as it was.
        {"📅 [AppleCal] Synced 3 events (50% done) at 10:30", "📅 [AppleCal] Synced 3 events (50% done) at 10:30"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Log::redactText(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected));
    }
}

TEST(LogTest, TheLineWrittenForAMessageHoldsNoAddress)
{
    const QMessageLogContext context(nullptr, 0, nullptr, "com.vemparisto.network.Network");
    const QString line = Log::formatLine(
        QtInfoMsg, context,
        QStringLiteral("🌐 [Network] GET https://g.example/calendars/student%40example.edu/events?access_token=TOKEN"));
    EXPECT_FALSE(line.contains(QStringLiteral("student"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("TOKEN"))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(" com.vemparisto.network.Network [info] 🌐 [Network] GET "
                                             "https://g.example/calendars/…@…/events\n")))
        << line.toStdString();
}

TEST(LogTest, DescribeSecretNeverHoldsTheValue)
{
    const QString described = Log::describeSecret(QStringLiteral("tok-123456"));
    EXPECT_FALSE(described.contains(QStringLiteral("tok")));
    EXPECT_EQ(described, QStringLiteral("10 characters"));
}

} // namespace
