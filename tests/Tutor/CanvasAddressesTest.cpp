// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/Graphemes.h"
#include "Tutor/Session/CanvasAddresses.h"
#include "Tutor/Session/PageMerge.h"

#include <gtest/gtest.h>

using namespace CanvasAddresses;

TEST(CanvasAddresses, FileIdsAssignmentIdsAndFileLinks)
{
    const struct
    {
        const char *url;
        std::optional<QString> fileId;
        bool fileLink;
    } files[] = {
        {"https://s.example/courses/1/files/42/preview", QStringLiteral("42"), true},
        {"https://s.example/viewer?doc_id=7", QStringLiteral("7"), false},
        {"https://s.example/viewer?id=abc", std::nullopt, false},
        {"https://s.example/x/file_id/5", QStringLiteral("5"), false},
        {"https://s.example/courses/1/pages/intro", std::nullopt, false},
        {"https://s.example/media/Budget.XLSX", std::nullopt, true},
        {"https://c1.canvas-user-content.com/view?file_id=123", QStringLiteral("123"), true},
    };
    for (const auto &c : files) {
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_EQ(extractCanvasFileId(url), c.fileId) << c.url;
        EXPECT_EQ(isCanvasFileLink(url), c.fileLink) << c.url;
    }

    const struct
    {
        const char *url;
        std::optional<std::pair<qint64, qint64>> ids;
    } assignments[] = {
        {"https://s.example/courses/12/assignments/345?module_item_id=1", std::pair<qint64, qint64>{12, 345}},
        {"https://s.example/courses/12/assignments", std::nullopt},
        {"https://s.example/courses/12/quizzes/3", std::nullopt},
        {"https://s.example/courses/99999999999999999999/assignments/1", std::nullopt},
    };
    for (const auto &c : assignments)
        EXPECT_EQ(extractAssignmentIds(QUrl(QString::fromUtf8(c.url))), c.ids) << c.url;
    EXPECT_EQ(assignmentKey(QUrl(QStringLiteral("https://s.example/courses/12/assignments/345"))), QStringLiteral("12-345"));
}

TEST(CanvasAddresses, DownloadAddressReplacesThePathAndKeepsTheQuery)
{
    const struct
    {
        const char *url;
        std::optional<QString> download;
    } cases[] = {
        {"https://s.example/files/12", QStringLiteral("https://s.example/files/12/download")},
        {"https://s.example/files/12/download", std::nullopt},
        {"https://s.example/courses/3/pages/x", std::nullopt},
        {"https://s.example:8443/courses/3/files/12/preview?verifier=v",
         QStringLiteral("https://s.example:8443/files/12/download?verifier=v")},
    };
    for (const auto &c : cases) {
        const auto download = fileDownloadURL(QUrl(QString::fromUtf8(c.url)));
        EXPECT_EQ(download ? std::optional(download->toString()) : std::nullopt, c.download) << c.url;
    }
}

TEST(CanvasAddresses, EmbeddedDocumentsInOrder)
{
    const QString page = QStringLiteral(
        "Intro\nEmbedded: https://s.example/courses/1/files/9/download\nDocument: https://s.example/Notes.PDF\n"
        "Document: https://s.example/about.html\nDocument: not%%a-url.pdf\nDocument: https://s.example/files/9/download");
    const auto urls = embeddedPDFURLs(page, QUrl(QStringLiteral("https://s.example/courses/1/pages/p")));
    const QList<QUrl> expected = {QUrl(QStringLiteral("https://s.example/Notes.PDF")),
                                  QUrl(QStringLiteral("https://s.example/files/9/download")),
                                  QUrl(QStringLiteral("https://s.example/courses/1/files/9/download"))};
    EXPECT_EQ(urls, expected);

    const QUrl pdfPage(QStringLiteral("https://s.example/handout.pdf"));
    EXPECT_EQ(embeddedPDFURLs(QStringLiteral("no list"), pdfPage), QList<QUrl>{pdfPage});
    EXPECT_EQ(embeddedPDFURLs(QStringLiteral("Document: https://s.example/handout.pdf"), pdfPage), QList<QUrl>{pdfPage});
}

TEST(PageMerge, DescriptionToPlainText)
{
    const struct
    {
        const char *html;
        const char *plain;
    } cases[] = {
        {"<p>Line one<br/>Line two<BR>x</p>", "Line one\nLine twox"},
        {"<ul><li class=\"a\">First</li><li>Second</li></ul>", "• First\n• Second"},
        {"<p>A &amp; B &lt;tag&gt; &quot;q&quot; it&#39;s&nbsp;ok</p>", "A & B <tag> \"q\" it's ok"},
        {"<p>One</p>\n\n\n<p>Two</p>", "One\n\nTwo"},
        {"  <div>  </div>  ", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PageMerge::plainDescription(QString::fromUtf8(c.html)), QString::fromUtf8(c.plain)) << c.html;
}

TEST(PageMerge, MergeAppendsOnceAndCaps)
{
    const QString description = QStringLiteral("Write 5 pages on the causes of the war, citing two sources.");
    EXPECT_EQ(PageMerge::mergeDescription({}, description), description);
    EXPECT_EQ(PageMerge::mergeDescription(QStringLiteral("Page"), description),
              QStringLiteral("Page\n\n--- Full Assignment Description (from Canvas API) ---\n\n") + description);
    EXPECT_EQ(PageMerge::mergeDescription(QStringLiteral("Intro ") + description + QStringLiteral(" end"), description),
              std::nullopt);

    const QString big = QString(49990, QLatin1Char('p'));
    const auto merged = PageMerge::mergeDescription(big, description);
    ASSERT_TRUE(merged);
    EXPECT_EQ(Graphemes::count(*merged), 50000);
}
