// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasAPIService.h"
#include "Canvas/CanvasPagination.h"

#include <gtest/gtest.h>

namespace {

using CanvasPagination::parseNextLinkHeader;

QString formed(const QString &base, const QString &path, const CanvasQueryItems &items = {})
{
    const auto url = CanvasAPIService::formURL(base, path, items);
    return url ? url->toString(QUrl::FullyEncoded) : QStringLiteral("<invalid>");
}

TEST(ApiAddressTest, PathsAreJoinedToTheSchoolAddressUnchanged)
{
    const QString base = QStringLiteral("https://school.instructure.com");
    EXPECT_EQ(formed(base, QStringLiteral("/api/v1/courses")), QStringLiteral("https://school.instructure.com/api/v1/courses"));
    // No items, no "?".
    EXPECT_FALSE(formed(base, QStringLiteral("/api/v1/courses")).contains(QLatin1Char('?')));
    // A trailing "/" on the school address is not mended.
    EXPECT_EQ(formed(base + QLatin1Char('/'), QStringLiteral("/api/v1/courses")),
              QStringLiteral("https://school.instructure.com//api/v1/courses"));
    EXPECT_EQ(formed(QStringLiteral("http://127.0.0.1:8080"), QStringLiteral("/api/v1/x")),
              QStringLiteral("http://127.0.0.1:8080/api/v1/x"));
}

TEST(ApiAddressTest, QueryItemsKeepTheirOrderAndAreEncoded)
{
    const CanvasQueryItems items{{QStringLiteral("per_page"), QStringLiteral("100")},
                                 {QStringLiteral("include[]"), QStringLiteral("teachers")},
                                 {QStringLiteral("include[]"), QStringLiteral("term")},
                                 {QStringLiteral("search_term"), QStringLiteral("a&b=c d+e")},
                                 {QStringLiteral("flag"), std::nullopt}};
    const auto url = CanvasAPIService::formURL(QStringLiteral("https://s.test"), QStringLiteral("/api/v1/courses"), items);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->query(QUrl::FullyEncoded),
              QStringLiteral("per_page=100&include%5B%5D=teachers&include%5B%5D=term&search_term=a%26b%3Dc%20d%2Be&flag"));
}

TEST(ApiAddressTest, AddressesThatCannotBeFormedAreInvalid)
{
    for (const char *base : {"https://", "", "school.instructure.com", "https://exa mple.com", "file://", "ftp://host"}) {
        SCOPED_TRACE(base);
        const auto url = CanvasAPIService::formURL(QString::fromUtf8(base), QStringLiteral("/api/v1/courses"), {});
        ASSERT_FALSE(url.has_value());
        EXPECT_EQ(url.error(), CanvasAPIError::invalidURL());
    }
}

TEST(ApiAddressTest, NextLinkIsFoundOnlyInThePartThatNamesIt)
{
    struct Case
    {
        const char *header;
        const char *next; // nullptr: no next page
    };
    const Case cases[] = {
        {"", nullptr},
        {"<https://s.test/api/v1/courses?page=2&per_page=10>; rel=\"next\"", "https://s.test/api/v1/courses?page=2&per_page=10"},
        // Canvas's own order: current, next, first, last.
        {"<https://s.test/a?page=1>; rel=\"current\",<https://s.test/a?page=2>; rel=\"next\",<https://s.test/a?page=1>; "
         "rel=\"first\",<https://s.test/a?page=5>; rel=\"last\"",
         "https://s.test/a?page=2"},
        {"<https://s.test/a?page=1>; rel=\"current\",<https://s.test/a?page=1>; rel=\"first\",<https://s.test/a?page=1>; rel=\"last\"",
         nullptr},
        // Relation types are a space-separated list and compare without regard to case; the value
        // is quoted, and only the "rel" parameter counts (not the address).
        {"<https://s.test/a?page=2>; rel=\"NEXT\"", "https://s.test/a?page=2"},
        {"<https://s.test/a?page=2>; rel=\"next last\"", "https://s.test/a?page=2"},
        {"<https://s.test/a?page=2>; REL=\"last  Next\"", "https://s.test/a?page=2"},
        {"<https://s.test/a?page=2>; title=\"x\"; rel=\"next\"", "https://s.test/a?page=2"},
        {"<https://s.test/a?page=2>; rel=next", nullptr},
        {"<https://s.test/a?page=2>; rel=\"nextpage\"", nullptr},
        {"<https://s.test/a?rel=\"next\">; rel=\"prev\"", nullptr},
        // A part without usable brackets is skipped; a later one still counts.
        {"rel=\"next\", <https://s.test/a?page=3>; rel=\"next\"", "https://s.test/a?page=3"},
        {">https://s.test/a?page=2<; rel=\"next\",<https://s.test/a?page=4>; rel=\"next\"", "https://s.test/a?page=4"},
        // The first part that names it wins.
        {"<https://s.test/a?page=2>; rel=\"next\",<https://s.test/a?page=9>; rel=\"next\"", "https://s.test/a?page=2"},
        {"  \t<https://s.test/a?page=2>; rel=\"next\"  ", "https://s.test/a?page=2"},
        // A comma inside the address belongs to it; bookmark pages need no "last" link.
        {"<https://s.test/a?page=bookmark:x,y>; rel=\"next\"", "https://s.test/a?page=bookmark:x,y"},
        {"<https://s.test/a?page=first&per_page=10>; rel=\"current\",<https://s.test/a?page=bookmark:WzEwXQ&per_page=10>; "
         "rel=\"next\",<https://s.test/a?page=first&per_page=10>; rel=\"first\"",
         "https://s.test/a?page=bookmark:WzEwXQ&per_page=10"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header);
        const auto next = parseNextLinkHeader(QString::fromUtf8(c.header));
        ASSERT_TRUE(next.has_value());
        if (c.next == nullptr) {
            EXPECT_FALSE(next->has_value());
        } else {
            ASSERT_TRUE(next->has_value());
            EXPECT_EQ(next->value(), QUrl(QString::fromUtf8(c.next)));
        }
    }
}

TEST(ApiAddressTest, ANextLinkThatIsNoUsableAddressIsAFailure)
{
    for (const char *header : {"<>; rel=\"next\"", "<not an address>; rel=\"next\"", "</api/v1/courses?page=2>; rel=\"next\"",
                               "<ftp://s.test/a>; rel=\"next\"",
                               // The first that names it is bad: the second is not tried.
                               "<>; rel=\"next\",<https://s.test/a?page=2>; rel=\"next\""}) {
        SCOPED_TRACE(header);
        const auto next = parseNextLinkHeader(QString::fromUtf8(header));
        ASSERT_FALSE(next.has_value());
        EXPECT_EQ(next.error(), CanvasPaginationError::invalidNextLink);
    }
}

TEST(ApiAddressTest, TheLinkHeaderNameIsCaseInsensitive)
{
    HttpResponse response;
    response.status = 200;
    response.headers.append({QByteArray("link"), QByteArray("<https://s.test/a?page=2>; rel=\"next\"")});
    const auto next = CanvasAPIService::parseNextLink(response);
    ASSERT_TRUE(next.has_value() && next->has_value());
    EXPECT_EQ(next->value(), QUrl(QStringLiteral("https://s.test/a?page=2")));
}

} // namespace
