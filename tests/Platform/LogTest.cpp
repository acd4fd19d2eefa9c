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
        {"http://[::1", "<invalid address>"},
        {"", "<invalid address>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Log::redactUrl(QString::fromLatin1(c.input)), QString::fromLatin1(c.expected));
    }
}

TEST(LogTest, DescribeSecretNeverHoldsTheValue)
{
    const QString described = Log::describeSecret(QStringLiteral("tok-123456"));
    EXPECT_FALSE(described.contains(QStringLiteral("tok")));
    EXPECT_EQ(described, QStringLiteral("10 characters"));
}

} // namespace
