// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the study browser reads out of its page scripts' results and overlay messages.

#include "Tutor/Window/CanvasBrowserRules.h"
#include "Tutor/Window/StudyWindowRules.h"

#include <gtest/gtest.h>

using namespace CanvasBrowserRules;

void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

QVariantMap overlay(const QString &address, const QString &title)
{
    return {{QStringLiteral("type"), QStringLiteral("fileOverlay")},
            {QStringLiteral("fileDownloadURL"), address},
            {QStringLiteral("title"), title}};
}

} // namespace

TEST(CanvasBrowserRules, PageTextResultFieldsFallBackToDefaultsWhenMissingOrMistyped)
{
    EXPECT_FALSE(parsePageTextResult(QVariant()));
    EXPECT_FALSE(parsePageTextResult(QStringLiteral("text")));
    EXPECT_FALSE(parsePageTextResult(QVariantList{}));

    const auto parsed = parsePageTextResult(QVariantMap{{QStringLiteral("title"), 42},
                                                        {QStringLiteral("text"), QStringLiteral("Body")},
                                                        {QStringLiteral("fileDownloadURL"), QVariant()},
                                                        {QStringLiteral("isFilePreview"), QStringLiteral("yes")}});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->title, QString());
    EXPECT_EQ(parsed->text, QStringLiteral("Body"));
    EXPECT_EQ(parsed->url, QString());
    EXPECT_FALSE(parsed->fileDownloadURL); // a null from the script is no address
    EXPECT_FALSE(parsed->isFilePreview);
}

TEST(CanvasBrowserRules, LongWhiteSpaceRunsBecomeOneBlankLine)
{
    EXPECT_EQ(cleanedText(QStringLiteral("  a  b\n\nc   d \n \n e\t\t\tf  ")), QStringLiteral("a  b\n\nc\n\nd\n\ne\n\nf"));
}

TEST(CanvasBrowserRules, PageTextTitle)
{
    struct Case
    {
        const char *title;
        std::optional<QString> download;
        const char *pageTitle;
        const char *expected;
    };
    const Case cases[] = {
        {"", std::nullopt, "", "Document Preview"},
        {"", std::nullopt, "Week 3 Notes", "Week 3 Notes"},
        {"ab", std::nullopt, "Page", "Page"},           // two characters are replaced
        {"abc", std::nullopt, "Page", "abc"},           // three stay
        {"", QStringLiteral("https://school.test/courses/1/files/5/download"), "Page", "download"},
        {"", QStringLiteral("https://school.test/files/Week%201+Slides.pdf"), "", "Week 1 Slides.pdf"},
        {"", QStringLiteral("https://school.test/files/bad%zzname"), "", "Document Preview"}, // no address
        {"", QStringLiteral("https://school.test/files/%FF%FE.pdf"), "", "Document"}, // not UTF-8
        {"", QStringLiteral("not a url at all ::"), "Page", "Page"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pageTextTitle(QString::fromUtf8(c.title), c.download, QString::fromUtf8(c.pageTitle)),
                  QString::fromUtf8(c.expected))
            << c.title << " / " << c.download.value_or(QString()).toStdString();
}

TEST(CanvasBrowserRules, FallbackDownloadAddressOfAViewerOnlyFilePage)
{
    struct Case
    {
        const char *page;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"https://school.test/courses/1/files/123?verifier=abc",
         QStringLiteral("https://school.test/files/123/download?verifier=abc")},
        {"https://school.test/courses/1/files/123", QStringLiteral("https://school.test/files/123/download?verifier=")},
        // The demo school and self-hosted schools serve on a port: the download stays on it.
        {"http://127.0.0.1:8742/courses/1/files/7?verifier=x%2By",
         QStringLiteral("http://127.0.0.1:8742/files/7/download?verifier=x%2By")},
        {"https://school.test/courses/1/files/notes?wrap=1",
         QStringLiteral("https://school.test/courses/1/files/notes/download")},
        {"https://school.test/readings/handout.pdf", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fallbackDownloadAddress(QUrl(QString::fromUtf8(c.page))), c.expected) << c.page;
}

TEST(CanvasBrowserRules, LinkResultsKeepOnlyEntriesWithTextHrefAndText)
{
    EXPECT_FALSE(parseLinkResult(QVariant()));
    EXPECT_FALSE(parseLinkResult(QVariantMap{}));
    EXPECT_FALSE(parseLinkResult(QVariantList{QVariantMap{}, QStringLiteral("not an object")}));

    const auto links = parseLinkResult(QVariantList{
        QVariantMap{{QStringLiteral("href"), QStringLiteral("https://school.test/a")}, {QStringLiteral("text"), QStringLiteral("A")}},
        QVariantMap{{QStringLiteral("href"), QStringLiteral("https://school.test/b")}},
        QVariantMap{{QStringLiteral("href"), 3}, {QStringLiteral("text"), QStringLiteral("C")}},
        QVariantMap{{QStringLiteral("href"), QStringLiteral("https://school.test/d")}, {QStringLiteral("text"), QStringLiteral("D")}},
    });
    ASSERT_TRUE(links);
    ASSERT_EQ(links->size(), 2);
    EXPECT_EQ(links->at(0).id, QStringLiteral("https://school.test/a"));
    EXPECT_EQ(links->at(0).href, QStringLiteral("https://school.test/a"));
    EXPECT_EQ(links->at(0).text, QStringLiteral("A"));
    EXPECT_FALSE(links->at(0).isFetching);
    EXPECT_EQ(links->at(1).text, QStringLiteral("D"));
}

TEST(CanvasBrowserRules, OverlayMessagesOtherThanAFileOverlayAreIgnored)
{
    EXPECT_FALSE(overlayFile(QVariant()));
    EXPECT_FALSE(overlayFile(QStringLiteral("fileOverlay")));
    EXPECT_FALSE(overlayFile(QVariantMap{}));
    EXPECT_FALSE(overlayFile(QVariantMap{{QStringLiteral("type"), QStringLiteral("other")},
                                         {QStringLiteral("fileDownloadURL"), QStringLiteral("https://s.test/files/1/download")}}));
    EXPECT_FALSE(overlayFile(overlay(QString(), QStringLiteral("Notes.pdf"))));
    EXPECT_FALSE(overlayFile(QVariantMap{{QStringLiteral("type"), QStringLiteral("fileOverlay")},
                                         {QStringLiteral("fileDownloadURL"), 12}}));
}

TEST(CanvasBrowserRules, OverlayTitle)
{
    struct Case
    {
        const char *address;
        const char *title;
        const char *expected;
    };
    const Case cases[] = {
        {"https://s.test/files/5/download", "Lab sheet", "Lab sheet"},
        {"https://s.test/files/5/download", "Document", "5"},
        {"https://s.test/files/5/download", "", "5"},
        {"https://s.test/files/Week%201+Slides.pdf", "ab", "Week 1 Slides.pdf"},
        {"https://s.test/download", "", "Document"}, // no second-to-last component
        {"not a url ::", "", "Document"},
        {"not a url ::", "ab", "ab"},
    };
    for (const Case &c : cases) {
        const auto file = overlayFile(overlay(QString::fromUtf8(c.address), QString::fromUtf8(c.title)));
        ASSERT_TRUE(file) << c.address;
        EXPECT_EQ(file->title, QString::fromUtf8(c.expected)) << c.address << " / " << c.title;
        EXPECT_EQ(file->address, QString::fromUtf8(c.address));
    }
}

TEST(CanvasBrowserRules, ViewerAddressesBecomeSchoolDownloadsWhenTheirFileIdIsKnown)
{
    EXPECT_FALSE(isViewerAddress(QStringLiteral("https://s.test/courses/1/files/9/preview")));
    EXPECT_TRUE(isViewerAddress(QStringLiteral("https://s.test/media/preview?id=3")));
    EXPECT_TRUE(isViewerAddress(QStringLiteral("https://x.Canvadocs.example/view?file_id=42")));

    const std::optional<QUrl> page = QUrl(QStringLiteral("http://127.0.0.1:8742/courses/1/pages/a"));
    EXPECT_EQ(overlayDownloadAddress(QStringLiteral("https://x.canvadocs.example/view?file_id=42"), page),
              QStringLiteral("http://127.0.0.1:8742/files/42/download"));
    // Without an id, or without a page address, the viewer address is fetched as it is.
    EXPECT_EQ(overlayDownloadAddress(QStringLiteral("https://x.canvadocs.example/view/abc"), page),
              QStringLiteral("https://x.canvadocs.example/view/abc"));
    EXPECT_EQ(overlayDownloadAddress(QStringLiteral("https://x.canvadocs.example/view?file_id=42"), std::nullopt),
              QStringLiteral("https://x.canvadocs.example/view?file_id=42"));
}

TEST(CanvasBrowserRules, SchoolPagesShareTheSchoolsSchemeHostAndPort)
{
    const QUrl school(QStringLiteral("http://127.0.0.1:8742"));
    EXPECT_TRUE(isSchoolPage(QUrl(QStringLiteral("http://127.0.0.1:8742/courses/1/pages/a")), school));
    EXPECT_FALSE(isSchoolPage(QUrl(QStringLiteral("http://127.0.0.1:9000/reading")), school)); // another site, same machine
    EXPECT_FALSE(isSchoolPage(QUrl(QStringLiteral("http://127.0.0.2:8742/idp/login")), school));
    EXPECT_FALSE(isSchoolPage(QUrl(QStringLiteral("https://127.0.0.1:8742/")), school));
    EXPECT_FALSE(isSchoolPage(QUrl(), school));
    const QUrl hosted(QStringLiteral("https://School.Instructure.com"));
    EXPECT_TRUE(isSchoolPage(QUrl(QStringLiteral("https://school.instructure.com:443/courses/1")), hosted));
}

TEST(StudyWindowRules, DividerWidthIsClampedFromTheDragsStartWidth)
{
    struct Case
    {
        double start, translation, min, max, expected;
    };
    const Case cases[] = {
        {360, -50, 280, 520, 410},  {360, -300, 280, 520, 520}, {360, 100, 280, 520, 280},
        {360, -20, 280, 520, 380},  // moving back in the same drag follows the pointer from the start
        {240, -200, 180, 360, 360}, {240, 100, 180, 360, 180},  {240, 0, 180, 360, 240},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StudyWindowRules::dividerWidth(c.start, c.translation, c.min, c.max), c.expected)
            << c.start << " " << c.translation;
}

TEST(StudyWindowRules, PanesGiveWaySoThePageStaysReadableInANarrowWindow)
{
    using Widths = StudyWindowRules::PaneWidths;
    const struct
    {
        const char *name;
        double room;
        double context;
        double chat;
        bool contextShown;
        bool chatShown;
        Widths expected;
    } cases[] = {
        {"wide window keeps the chosen widths", 1416, 240, 360, true, true, {240, 360}},
        {"the smallest window: the sidebar gives way first", 876, 240, 360, true, true, {180, 336}},
        {"then the chat, down to its minimum", 700, 240, 360, true, true, {180, 280}},
        {"chat alone keeps its width where the page still fits", 888, 240, 360, false, true, {0, 360}},
        {"chat alone gives way", 700, 240, 520, false, true, {0, 340}},
        {"sidebar alone", 560, 300, 360, true, false, {200, 0}},
        {"nothing shown", 500, 240, 360, false, false, {0, 0}},
    };
    for (const auto &c : cases) {
        const Widths widths = StudyWindowRules::fittedPaneWidths(c.room, c.context, c.chat, c.contextShown, c.chatShown);
        EXPECT_EQ(widths, c.expected) << c.name << ": " << widths.context << ", " << widths.chat;
        if (c.room - widths.context - widths.chat < StudyWindowRules::minPageWidth) {
            // Only the panes' minimums may squeeze the page.
            EXPECT_EQ(widths.context, c.contextShown ? StudyWindowRules::minContextWidth : 0) << c.name;
            EXPECT_EQ(widths.chat, c.chatShown ? StudyWindowRules::minChatWidth : 0) << c.name;
        }
    }
}

TEST(StudyWindowRules, ContextSidebarOpensForLinksAndClosesWithout)
{
    EXPECT_TRUE(StudyWindowRules::sidebarWantedAfterLinkCount(3, false));
    EXPECT_TRUE(StudyWindowRules::sidebarWantedAfterLinkCount(4, true));
    EXPECT_FALSE(StudyWindowRules::sidebarWantedAfterLinkCount(0, true));
    EXPECT_FALSE(StudyWindowRules::sidebarWantedAfterLinkCount(0, false));
    // Opened by links or toggled by the student: animated; gone with the links: at once.
    EXPECT_TRUE(StudyWindowRules::sidebarChangeAnimated(true, 3));
    EXPECT_TRUE(StudyWindowRules::sidebarChangeAnimated(false, 3));
    EXPECT_FALSE(StudyWindowRules::sidebarChangeAnimated(false, 0));
}

TEST(StudyWindowRules, HeaderLines)
{
    EXPECT_EQ(StudyWindowRules::titleLine(QString()), QStringLiteral("Loading..."));
    EXPECT_EQ(StudyWindowRules::titleLine(QStringLiteral("Essay 1")), QStringLiteral("Essay 1"));
    EXPECT_EQ(StudyWindowRules::hostLine(QUrl(QStringLiteral("https://school.test:8443/x"))), QStringLiteral("school.test"));
    EXPECT_EQ(StudyWindowRules::hostLine(QUrl(QStringLiteral("about:blank"))), QString());
}
