// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The context sidebar's page card, link kinds, counts, selection and load bar.

#include "Tutor/Window/ContextSidebarRules.h"

#include <gtest/gtest.h>

using namespace ContextSidebarRules;

namespace {

PageLink link(const char *id, bool fetching = false, std::optional<QString> content = std::nullopt,
              std::optional<QString> error = std::nullopt)
{
    PageLink l;
    l.id = QString::fromUtf8(id);
    l.text = l.id;
    l.href = QStringLiteral("https://school.test/courses/1/pages/") + l.id;
    l.isFetching = fetching;
    l.fetchedContent = std::move(content);
    l.fetchError = std::move(error);
    return l;
}

} // namespace

TEST(ContextSidebarRules, PageCardFromThePageTextAlone)
{
    const QString hundred(100, QLatin1Char('a'));
    const QString file = QStringLiteral("[File Content]\n") + QString(65, QLatin1Char('x')); // 80 characters
    EXPECT_EQ(pageStatus(hundred), PageStatus::empty);
    EXPECT_FALSE(hasReadablePage(hundred));
    EXPECT_EQ(pageStatus(hundred + QLatin1Char('a')), PageStatus::page);
    EXPECT_TRUE(hasReadablePage(hundred + QLatin1Char('a')));
    EXPECT_EQ(characterCountText(hundred + QLatin1Char('a')), QStringLiteral("101 chars"));
    EXPECT_EQ(pageStatus(file), PageStatus::file);
    EXPECT_FALSE(hasReadablePage(file));
    EXPECT_EQ(characterCountText(file), QStringLiteral("80 chars"));
    EXPECT_EQ(characterCountText(QString(1000, QLatin1Char('a'))), QStringLiteral("1000 chars"));
    EXPECT_EQ(characterCountText(QString(1001, QLatin1Char('a'))), QStringLiteral("1k chars"));
    EXPECT_EQ(characterCountText(QString(52999, QLatin1Char('a'))), QStringLiteral("52k chars"));
}

TEST(ContextSidebarRules, TitleShortenedAfterThirtyCharacters)
{
    const QString thirty = QStringLiteral("e\u0301").repeated(30);
    EXPECT_EQ(shortenedTitle(thirty), thirty);
    EXPECT_EQ(shortenedTitle(thirty + QLatin1Char('x')), thirty + QStringLiteral("…"));
    EXPECT_EQ(shortenedTitle(QString()), QString());
}

TEST(ContextSidebarRules, SizeBadgeAddsPageAndLinkedText)
{
    EXPECT_FALSE(contextSizeBadge(QString(), QString()));
    EXPECT_EQ(contextSizeBadge(QString(900, QLatin1Char('a')), QString(300, QLatin1Char('b'))), QStringLiteral("1k"));
    EXPECT_EQ(contextSizeBadge(QString(), QStringLiteral("abc")), QStringLiteral("3"));
}

TEST(ContextSidebarRules, LinkKindFilesFirstThenPagesAndAssignments)
{
    struct Case
    {
        const char *href;
        const char *icon;
        LinkColor color;
    };
    const Case cases[] = {
        {"https://s.test/courses/1/files/42/download", "arrow.down.doc.fill", LinkColor::purple},
        {"https://s.test/courses/1/files/42/download?verifier=abc", "arrow.down.doc.fill", LinkColor::purple},
        {"https://s.test/courses/1/files/7/Notes.PDF", "doc.fill", LinkColor::red},
        {"https://s.test/files/7/essay.docx?x=1", "doc.text.fill", LinkColor::blue},
        {"https://s.test/files/7/talk.ppt", "rectangle.fill.on.rectangle.fill", LinkColor::orange},
        {"https://s.test/courses/1/Pages/Week-1", "doc.text", LinkColor::blue},
        {"https://s.test/courses/1/pages/notes/download", "arrow.down.doc.fill", LinkColor::purple},
        {"https://s.test/courses/1/assignments/5", "pencil.circle", LinkColor::green},
        {"https://example.test/article", "link", LinkColor::secondary},
        {"http://[bad/files/x.pdf", "arrow.down.doc.fill", LinkColor::purple},
    };
    for (const Case &c : cases)
        EXPECT_EQ(linkKind(QString::fromUtf8(c.href)), (LinkKind{QString::fromUtf8(c.icon), c.color})) << c.href;
}

TEST(ContextSidebarRules, CountsOnlySelectedLinksAndFailedOnesArePending)
{
    const QList<PageLink> links{link("a", false, QStringLiteral("text")), link("b"),
                                link("c", false, std::nullopt, QStringLiteral("Timed out")), link("d", true),
                                link("e")};
    EXPECT_EQ(linkCounts(links, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                                 QStringLiteral("gone")}),
              (LinkCounts{1, 2}));
    EXPECT_EQ(linkCounts(links, {QStringLiteral("c")}), (LinkCounts{0, 1}));
    EXPECT_EQ(linkCounts(links, {}), (LinkCounts{0, 0}));
}

TEST(ContextSidebarRules, SelectAllComparesSizesOnly)
{
    const QList<PageLink> links{link("a"), link("b"), link("c")};
    const QSet<QString> two{QStringLiteral("a"), QStringLiteral("b")};
    const QSet<QString> all{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    EXPECT_FALSE(selectAllClears(links, two));
    EXPECT_EQ(selectionAfterSelectAll(links, two), all);
    EXPECT_TRUE(selectAllClears(links, all));
    EXPECT_TRUE(selectionAfterSelectAll(links, all).isEmpty());
}

TEST(ContextSidebarRules, LoadBarAndSummary)
{
    EXPECT_EQ(loadBar(1, false), LoadBar::button);
    EXPECT_EQ(loadBar(1, true), LoadBar::progress);
    EXPECT_EQ(loadBar(0, true), LoadBar::progress);
    EXPECT_EQ(loadBar(0, false), LoadBar::none);
    EXPECT_EQ(summaryText(2, QStringLiteral("--- Content from: x")), QStringLiteral("Page + 2 links → AI"));
    EXPECT_EQ(summaryText(0, QString()), QStringLiteral("Select links to add context"));
}
