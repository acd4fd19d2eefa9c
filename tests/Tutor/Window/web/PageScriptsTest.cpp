// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The page scripts inside the real web engine, on the demo school's Canvas-shaped pages and on
// small pages in the shapes Canvas uses, and what the study browser makes of them.

#include "BrowserHarness.h"
#include "demo-school/ContentOverlay.h"
#include "Tutor/Window/PageScripts.h"
#include "WebWait.h"

#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Vemparisto_Tutor_WindowPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_Tutor_RenderPlugin)

void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

QStringList linkField(const QVariant &links, const char *field)
{
    QStringList values;
    for (const QVariant &entry : links.toList())
        values.append(entry.toMap().value(QString::fromLatin1(field)).toString());
    return values;
}

// The overlay observer looks at a new dialog again a while after it opened. It runs in the
// application's world, as the harness's scripts do, and schedules its looks with that world's
// setTimeout: counted from here on, so a test can wait until every look has been taken.
const char *countLaterLooks = R"JS((function () {
    var pending = 0;
    var schedule = window.setTimeout;
    window.setTimeout = function (look, delay) {
        pending += 1;
        return schedule.call(window, function () { try { look(); } finally { pending -= 1; } }, delay);
    };
    window.vpLooksPending = function () { return pending; };
    return true;
})())JS";

bool laterLooksTaken(BrowserHarness &harness)
{
    return waitUntil([&] { return harness.evaluate(QStringLiteral("window.vpLooksPending()")).toInt() == 0; });
}

// A dialog over the page showing the file at `preview`, as Canvas's preview opens one; the observer
// reports it. Opened once the earlier dialog's looks are through, it is reported after whatever
// they reported.
QString openDialog(const QString &preview)
{
    return QStringLiteral("var dialog = document.createElement('div'); dialog.className = 'ui-dialog';"
                          " var frame = document.createElement('iframe'); frame.src = '%1';"
                          " dialog.appendChild(frame); document.body.appendChild(dialog); true").arg(preview);
}

} // namespace

TEST(PageScripts, AFilePageGivesItsNameDownloadAndEmbeddedFrame)
{
    BrowserHarness harness;
    const std::string file = "/courses/" + std::to_string(harness.courseId()) + "/files/" + std::to_string(harness.pdfId());
    ASSERT_TRUE(harness.open(harness.schoolUrl(file)));

    const QVariantMap result = harness.evaluate(PageScripts::pageTextScript()).toMap();
    const QString origin = QString::fromStdString(harness.school().baseUrl());
    EXPECT_EQ(result.value(QStringLiteral("url")).toString(), origin + QString::fromStdString(file));
    EXPECT_TRUE(result.value(QStringLiteral("isFilePreview")).toBool());
    EXPECT_EQ(result.value(QStringLiteral("fileDownloadURL")).toString(),
              origin + QString::fromStdString(file) + QStringLiteral("/download?download_frd=1"));
    const QString text = result.value(QStringLiteral("text")).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n\n[Embedded content]\nEmbedded: ") + origin + QString::fromStdString(file)
                              + QStringLiteral("/preview")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Courses Navigation Menu"))); // chrome left out
    QString name;
    for (const auto &file : harness.school().sample().files)
        if (file.id == harness.pdfId())
            name = QString::fromStdString(file.displayName);
    EXPECT_EQ(result.value(QStringLiteral("title")).toString(), name); // from the file-name header

    // The browser handed the page to the session and asked for the file shown.
    ASSERT_TRUE(waitUntil([&] { return !harness.fileRequests.isEmpty(); }));
    EXPECT_TRUE(harness.fileRequests.first().startsWith(origin + QString::fromStdString(file) + QStringLiteral("/download")));
    EXPECT_EQ(harness.session().pageTitle(), result.value(QStringLiteral("title")).toString());
}

TEST(PageScripts, PageTextTakesTheFileNameExpandsReadMoreAndListsEmbeddedDocuments)
{
    BrowserHarness harness;
    const QUrl page = harness.schoolUrl("/courses/1/files/55");
    const QString html = QStringLiteral(R"(<!DOCTYPE html><html><head><title>x</title></head><body>
<header class="ic-app-header"><nav><a href="/">Dashboard</a></nav></header>
<div id="content">
  <div class="ef-file-preview-header"><h2 class="ef-file-name">  Week 1 Slides.pdf </h2></div>
  <div class="description user_content is-truncated" style="max-height: 40px; overflow: hidden">
    <p id="start">The start of the description.</p>
  </div>
  <a class="read_more_link" href="#" onclick="document.getElementById('start').insertAdjacentHTML('afterend',
     '<p>Expanded part of the description.</p>'); return false;">Read more</a>
  <iframe src="http://127.0.0.1:1/canvadocs/sessions/abc/view"></iframe>
  <embed src="/courses/1/files/56/preview?x=1">
</div></body></html>)");
    ASSERT_TRUE(harness.showHtml(html, page));

    const QVariantMap result = harness.evaluate(PageScripts::pageTextScript()).toMap();
    EXPECT_EQ(result.value(QStringLiteral("title")).toString(), QStringLiteral("Week 1 Slides.pdf"));
    const QString text = result.value(QStringLiteral("text")).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("Expanded part of the description."))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("[Embedded content]\nEmbedded: http://127.0.0.1:1/canvadocs/sessions/abc/view\n"
                                             "Document: ") + page.toString().left(page.toString().indexOf(QStringLiteral("/courses")))
                              + QStringLiteral("/courses/1/files/56/preview?x=1")))
        << text.toStdString();
    // The embed names the file; its preview address becomes the download.
    EXPECT_EQ(result.value(QStringLiteral("fileDownloadURL")).toString(),
              harness.schoolUrl("/courses/1/files/56/download").toString());
    // The live page stays expanded and its "Read more" hidden.
    EXPECT_EQ(harness.evaluate(QStringLiteral("getComputedStyle(document.querySelector('.read_more_link')).display")),
              QVariant(QStringLiteral("none")));
    EXPECT_EQ(harness.evaluate(QStringLiteral("document.querySelector('.description').classList.contains('is-truncated')")),
              QVariant(false));
}

TEST(PageScripts, LinksAreCappedDeduplicatedCutAndFiltered)
{
    BrowserHarness harness;
    const QUrl page = harness.schoolUrl("/courses/1/pages/week-1");
    QString links;
    links += QStringLiteral("<a href=\"/courses/1/pages/reading\">First reading</a>");
    links += QStringLiteral("<a href=\"/courses/1/pages/reading\">Same address again</a>");
    links += QStringLiteral("<a href=\"/courses/1/pages/long\">") + QString(150, QLatin1Char('L')) + QStringLiteral("</a>");
    links += QStringLiteral("<a href=\"/files/9/download\">Download</a>");
    links += QStringLiteral("<a href=\"/courses/1/files/9\">Lecture 2.4</a>");
    links += QStringLiteral("<a href=\"#section\">Jump</a><a href=\"javascript:void(0)\">Script</a>");
    links += QStringLiteral("<a href=\"mailto:teacher@school.test\">Mail the teacher</a><a href=\"/x\">X</a>");
    for (int i = 0; i < 40; ++i)
        links += QStringLiteral("<a href=\"/courses/1/pages/p%1\">Page %1</a>").arg(i);
    const QString html = QStringLiteral("<html><body><div id=\"content\"><div class=\"user_content\">") + links
                         + QStringLiteral("</div></div></body></html>");
    ASSERT_TRUE(harness.showHtml(html, page));

    const QVariant result = harness.evaluate(PageScripts::linkExtractionScript());
    const QStringList texts = linkField(result, "text");
    const QStringList hrefs = linkField(result, "href");
    ASSERT_EQ(texts.size(), 30);
    EXPECT_EQ(texts.at(0), QStringLiteral("First reading"));
    EXPECT_EQ(hrefs.at(0), harness.schoolUrl("/courses/1/pages/reading").toString());
    EXPECT_EQ(texts.at(1), QString(117, QLatin1Char('L')) + QStringLiteral("..."));
    EXPECT_EQ(texts.at(2), QStringLiteral("Lecture 2.4"));
    EXPECT_EQ(texts.at(3), QStringLiteral("Page 0"));
    EXPECT_EQ(texts.last(), QStringLiteral("Page 26"));
    EXPECT_EQ(QSet<QString>(hrefs.begin(), hrefs.end()).size(), 30);
    for (const QString &skipped : {QStringLiteral("Download"), QStringLiteral("Jump"), QStringLiteral("Script"),
                                   QStringLiteral("Mail the teacher"), QStringLiteral("X")})
        EXPECT_FALSE(texts.contains(skipped)) << skipped.toStdString();

    // The session got them too, from the browser's own run after the load.
    ASSERT_TRUE(waitUntil([&] { return harness.session().extractedLinks().size() == 30; }));
}

TEST(PageScripts, TheMainAreaIsReadForLinksOnlyWhenNothingElseGaveOne)
{
    BrowserHarness harness;
    const QUrl page = harness.schoolUrl("/courses/1/modules");
    const QString bare = QStringLiteral(R"(<html><body><div id="content">
<nav><a href="/courses/1/grades">Grades</a></nav><header><a href="/courses/1/people">People</a></header>
<div class="module"><a href="/courses/1/pages/intro">Introduction</a></div></div></body></html>)");
    ASSERT_TRUE(harness.showHtml(bare, page));
    EXPECT_EQ(linkField(harness.evaluate(PageScripts::linkExtractionScript()), "text"), QStringList{QStringLiteral("Introduction")});

    const QString withContent = QStringLiteral(R"(<html><body><div id="content">
<div class="user_content"><a href="/courses/1/pages/reading">Reading</a></div>
<div class="module"><a href="/courses/1/pages/intro">Introduction</a></div></div></body></html>)");
    ASSERT_TRUE(harness.showHtml(withContent, harness.schoolUrl("/courses/1/modules2")));
    EXPECT_EQ(linkField(harness.evaluate(PageScripts::linkExtractionScript()), "text"), QStringList{QStringLiteral("Reading")});
}

TEST(PageScripts, APreviewDialogOnASchoolPageIsReportedOnce)
{
    BrowserHarness harness;
    const std::string wiki = "/courses/" + std::to_string(harness.courseId()) + "/pages/" + harness.pageSlug();
    ASSERT_TRUE(harness.open(harness.schoolUrl(wiki)));
    ASSERT_TRUE(waitUntil([&] { return !harness.session().isExtractingContent(); }));
    ASSERT_TRUE(harness.waitForReRead()); // past it, so only the dialog can ask for a file
    harness.fileRequests.clear();
    ASSERT_TRUE(harness.evaluate(QString::fromLatin1(countLaterLooks)).toBool());

    // The page's own handler opens Canvas's preview dialog with a /files/ frame.
    harness.evaluate(QStringLiteral("document.querySelector('a.preview_in_overlay').click(); true"));
    ASSERT_TRUE(waitUntil([&] { return !harness.fileRequests.isEmpty(); }));
    // The observer's later looks at it report nothing more: a second dialog, opened once they are
    // through, is the next file asked for.
    ASSERT_TRUE(laterLooksTaken(harness));
    const QString origin = QString::fromStdString(harness.school().baseUrl());
    const QString sentinel = origin + QStringLiteral("/courses/%1/files/987654").arg(harness.courseId());
    harness.evaluate(openDialog(sentinel + QStringLiteral("/preview")));
    ASSERT_TRUE(waitUntil([&] { return harness.fileRequests.size() >= 2; }));
    ASSERT_EQ(harness.fileRequests.size(), 2) << harness.fileRequests.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(harness.fileRequests.first().startsWith(origin + QStringLiteral("/courses/")))
        << harness.fileRequests.first().toStdString();
    EXPECT_TRUE(harness.fileRequests.first().contains(QStringLiteral("/download | ")));
    EXPECT_TRUE(harness.fileRequests.last().startsWith(sentinel + QStringLiteral("/download | ")))
        << harness.fileRequests.last().toStdString();
    EXPECT_EQ(harness.overlayMessagesPosted, 2);
    // The site's own scripts cannot reach the channel.
    QMetaObject::invokeMethod(harness.webView(), "runJavaScript",
                              Q_ARG(QString, QStringLiteral("document.title = (typeof qt === 'undefined') ? 'hidden' : 'seen'")));
    ASSERT_TRUE(waitUntil([&] { return harness.webView()->property("title").toString() == u"hidden"; }))
        << harness.webView()->property("title").toString().toStdString();
}

TEST(PageScripts, APreviewDialogOnAnotherSiteStartsNoDownload)
{
    BrowserHarness harness;
    // Another site on the same machine: only the port differs from the school's.
    const QUrl outside(QString::fromStdString(harness.school().overlay().outsideSiteOrigin()) + QStringLiteral("/articles/p-values-explained.html"));
    ASSERT_TRUE(harness.open(outside));
    ASSERT_TRUE(harness.waitForReRead()); // past it, so only the dialog could ask for a file
    harness.fileRequests.clear();
    ASSERT_TRUE(harness.evaluate(QString::fromLatin1(countLaterLooks)).toBool());
    harness.evaluate(openDialog(QStringLiteral("/courses/1/files/7/preview")));
    ASSERT_TRUE(waitUntil([&] { return harness.overlayMessagesPosted > 0; })); // the observer saw it
    // Its later looks, and what a second dialog after them brings, start no download either.
    ASSERT_TRUE(laterLooksTaken(harness));
    harness.evaluate(openDialog(QStringLiteral("/courses/1/files/8/preview")));
    ASSERT_TRUE(waitUntil([&] { return harness.overlayMessagesPosted >= 2; }));
    EXPECT_TRUE(harness.fileRequests.isEmpty()) << harness.fileRequests.join(QLatin1Char('\n')).toStdString();
}

