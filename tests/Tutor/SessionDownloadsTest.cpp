// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The study session's downloads against the demo school, signed in with the browser's session
// cookie only: a file page's text, embedded PDFs read once per page however often the page is
// read, and results that arrive after the student moved on.

#include "Platform/NetworkSession.h"
#include "Tutor/Session/PageMarkers.h"
#include "Tutor/Session/StudyCookieRules.h"
#include "Tutor/Session/StudySessionViewModel.h"
#include "Tutor/Session/StudyWebProfile.h"
#include "demo-school/DemoSchoolServer.h"
#include "demo-school/WebSessions.h"
#include "support/HangTimeout.h"
#include "support/HttpClientWaits.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

namespace {

std::string firstMatch(const std::string &text, const std::string &pattern)
{
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : std::string();
}

class SessionDownloadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        demoschool::Options options;
        options.today = "2026-03-02";
        server = std::make_unique<demoschool::DemoSchoolServer>(options);
        ASSERT_GT(server->start(), 0);
        base = QString::fromStdString(server->baseUrl());
        for (const auto &file : server->sample().files) {
            if (file.lockedForUser || file.courseId != server->sample().courses.front().id)
                continue;
            if (file.contentType == "application/pdf" && !pdf.id)
                pdf = file;
            if (file.contentType.starts_with("text/plain") && !text.id)
                text = file;
        }
        ASSERT_TRUE(pdf.id && text.id) << "the sample course lacks a PDF or a text file";
        session.webProfile = &profile;
    }

    // Signs in through the identity provider as the study browser would, and hands the session
    // cookie to the download jar the way the browser's cookie store does.
    void signIn()
    {
        httplib::Client school(server->baseUrl());
        waitOnlyForHangs(school);
        httplib::Client idp(server->identityProviderUrl());
        waitOnlyForHangs(idp);
        const auto login = school.Get("/login");
        ASSERT_TRUE(login && login->status == 302);
        const auto answer = idp.Post("/idp/login", httplib::Params{{"username", "student"}, {"password", "student"}});
        ASSERT_TRUE(answer);
        const std::string ticket = firstMatch(answer->body, R"re(name="ticket" value="([^"]+)")re");
        const auto callback = school.Post("/login/callback", httplib::Params{{"ticket", ticket}});
        ASSERT_TRUE(callback);
        const std::string value = firstMatch(callback->get_header_value("Set-Cookie"), "_demo_canvas_session=([^;]+)");
        ASSERT_FALSE(value.empty());
        QNetworkCookie cookie(demoschool::sessionCookieName, QByteArray::fromStdString(value));
        cookie.setDomain(QStringLiteral("127.0.0.1"));
        cookie.setPath(QStringLiteral("/"));
        ASSERT_TRUE(StudyCookieRules::mirrorAdded(profile.downloadSession().cookieJar(), cookie, QStringLiteral("127.0.0.1")));
    }

    QString coursePath(const std::string &rest) const
    {
        return base + QStringLiteral("/courses/%1").arg(server->sample().courses.front().id) + QString::fromStdString(rest);
    }

    size_t requestsTo(const std::string &path) const
    {
        size_t count = 0;
        for (const auto &request : server->requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    static bool waitFor(QSignalSpy &spy, qsizetype count) { return QTest::qWaitFor([&] { return spy.size() >= count; }, hangTimeoutMs); }

    TestEnvironment environment;
    std::unique_ptr<demoschool::DemoSchoolServer> server;
    QString base;
    demoschool::SampleFile pdf;
    demoschool::SampleFile text;
    StudyWebProfile profile{QStringLiteral("127.0.0.1")};
    StudySessionViewModel session;
};

} // namespace

TEST_F(SessionDownloadsTest, AFileTheBrowserShowsBecomesThePageText)
{
    signIn();
    // The file page's download link, which hands off to the school's file store.
    const QString fileLink = coursePath("/files/" + std::to_string(text.id) + "/download?download_frd=1");
    QSignalSpy finished(&session, &StudySessionViewModel::canvasFileFinished);
    session.setPageTitle(QStringLiteral("Document Preview"));
    session.fetchCanvasFile(fileLink, QStringLiteral("Document"));
    ASSERT_TRUE(waitFor(finished, 1));
    const QString expected = QString::fromStdString(text.bytes).trimmed();
    EXPECT_EQ(session.pageContent(), PageMarkers::fileContent + QLatin1Char('\n') + expected);
    EXPECT_EQ(session.pageTitle(), QStringLiteral("Document")); // a viewer's title is no title
    EXPECT_EQ(session.lastFetchedFileURL, fileLink);
    EXPECT_EQ(session.contextManager()->loadedSources().value(0).title, QStringLiteral("Document"));

    // The same file again while its text is shown: no download.
    const std::string path = fileLink.mid(base.size()).section(u'?', 0, 0).toStdString();
    EXPECT_EQ(requestsTo(path), 1u);
    session.fetchCanvasFile(fileLink, QStringLiteral("Notes"));

    // A file that gives no text leaves the page text as it was. Its download also shows that the
    // same file's was not started again: that one would have gone first.
    const QString image = coursePath("/files/999999/download");
    session.fetchCanvasFile(image, QStringLiteral("Missing"));
    ASSERT_TRUE(waitFor(finished, 2));
    EXPECT_EQ(finished.size(), 2);
    EXPECT_EQ(requestsTo(path), 1u);
    EXPECT_EQ(session.pageTitle(), QStringLiteral("Document"));
    EXPECT_EQ(session.pageContent(), PageMarkers::fileContent + QLatin1Char('\n') + expected);
}

TEST_F(SessionDownloadsTest, AnEmbeddedPdfIsDownloadedOncePerPageAndAppendedOnce)
{
    const QString pageURL = coursePath("/pages/embedded-reading");
    const QString preview = coursePath("/files/" + std::to_string(pdf.id) + "/preview");
    const QString pageText = QStringLiteral("Embedded Reading\nRead the document below.\nEmbedded: ") + preview;
    QSignalSpy finished(&session, &StudySessionViewModel::embeddedPDFsFinished);

    session.updatePageContent(QStringLiteral("Embedded Reading"), pageText, QUrl(pageURL));
    // The browser reads the page and hands the documents over twice in quick succession.
    session.fetchEmbeddedPDFs(pageText);
    session.fetchEmbeddedPDFs(pageText);
    ASSERT_TRUE(waitFor(finished, 2));
    const QString withPdf = session.pageContent();
    ASSERT_TRUE(withPdf.startsWith(pageText + PageMarkers::pdfBlockHeading)) << withPdf.toStdString();
    EXPECT_EQ(withPdf.count(PageMarkers::pdfContent), 1);
    const std::string previewPath = preview.mid(base.size()).toStdString();
    EXPECT_EQ(requestsTo(previewPath), 1u);

    // The re-extraction 2.5 s after the load brings the plain page text back, then the documents.
    session.updatePageContent(QStringLiteral("Embedded Reading"), pageText, QUrl(pageURL));
    EXPECT_EQ(session.pageContent(), pageText);
    session.fetchEmbeddedPDFs(pageText);
    ASSERT_TRUE(waitFor(finished, 3));
    EXPECT_EQ(session.pageContent(), withPdf);
    EXPECT_EQ(requestsTo(previewPath), 1u);
    EXPECT_EQ(session.contextManager()->loadedSources().size(), 1); // the page, its size refreshed
}

TEST_F(SessionDownloadsTest, ResultsArrivingAfterANavigationChangeNothing)
{
    signIn();
    QSignalSpy fileFinished(&session, &StudySessionViewModel::canvasFileFinished);
    QSignalSpy pdfFinished(&session, &StudySessionViewModel::embeddedPDFsFinished);
    const QString filePage = coursePath("/files/" + std::to_string(text.id));
    const QString preview = coursePath("/files/" + std::to_string(pdf.id) + "/preview");
    session.updatePageContent(QStringLiteral("Files"), QStringLiteral("Files page"), QUrl(filePage));
    session.fetchCanvasFile(filePage, QStringLiteral("Reading notes"));
    session.fetchEmbeddedPDFs(QStringLiteral("Embedded: ") + preview);

    // The student follows a link before either download is back.
    session.resetPageState();
    const QString nextPage = QStringLiteral("Week 3 overview with enough words to be a page of its own.");
    session.updatePageContent(QStringLiteral("Week 3"), nextPage, QUrl(coursePath("/pages/week-3")));
    ASSERT_TRUE(waitFor(fileFinished, 1));
    ASSERT_TRUE(waitFor(pdfFinished, 1));
    EXPECT_EQ(session.pageContent(), nextPage);
    EXPECT_EQ(session.pageTitle(), QStringLiteral("Week 3"));
    EXPECT_FALSE(session.lastFetchedFileURL);
}

TEST_F(SessionDownloadsTest, WithoutTheBrowsersProfileNothingIsDownloaded)
{
    session.webProfile = nullptr;
    QSignalSpy finished(&session, &StudySessionViewModel::canvasFileFinished);
    session.updatePageContent(QStringLiteral("Files"), QStringLiteral("Files page"), QUrl(coursePath("/files/1")));
    session.fetchCanvasFile(coursePath("/files/" + std::to_string(text.id)), QStringLiteral("Notes"));
    ASSERT_TRUE(waitFor(finished, 1));
    EXPECT_EQ(session.pageContent(), QStringLiteral("Files page"));
    server->clearRequests();
    session.fetchSelectedLinks(); // nothing selected, no profile: nothing starts
    EXPECT_FALSE(session.isFetchingLinks());
    EXPECT_TRUE(server->requests().empty());
}
