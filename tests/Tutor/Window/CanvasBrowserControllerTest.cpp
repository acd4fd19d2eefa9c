// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The study browser's rules against a real session: navigation, the page scripts' results, the
// re-read and pending script timers and the overlay messages.

#include "Tutor/Session/PageMarkers.h"
#include "Tutor/Window/CanvasBrowserController.h"
#include "support/Sentinels.h"
#include "support/HangTimeout.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <gtest/gtest.h>

void PrintTo(const QString &text, std::ostream *out);

namespace {

const QUrl school(QStringLiteral("http://127.0.0.1:8742"));

QUrl at(const char *path)
{
    return QUrl(school.toString() + QString::fromUtf8(path));
}

QVariantMap pageText(const QString &url, const QString &text, const QString &title = QStringLiteral("Page"),
                     const QVariant &download = QVariant(), bool filePreview = false)
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("text"), text},
            {QStringLiteral("url"), url},
            {QStringLiteral("fileDownloadURL"), download},
            {QStringLiteral("isFilePreview"), filePreview}};
}

QVariantMap overlayFrom(const QUrl &page, const QString &address, const QString &title)
{
    return {{QStringLiteral("type"), QStringLiteral("fileOverlay")},
            {QStringLiteral("fileDownloadURL"), address},
            {QStringLiteral("title"), title},
            {QStringLiteral("pageURL"), page.toString()}};
}

class CanvasBrowserControllerTest : public ::testing::Test
{
protected:
    CanvasBrowserControllerTest()
    {
        controller.setSchoolOrigin(school);
        controller.setSession(&session);
        controller.reReadDelay = std::chrono::milliseconds(40);
        controller.pendingScriptDelay = std::chrono::milliseconds(20);
        controller.calls.fetchCanvasFile = [this](const QString &address, const QString &title) {
            files.append(address + QStringLiteral(" | ") + title);
        };
        controller.calls.fetchEmbeddedPDFs = [this](const QString &text) { pdfPasses.append(text); };
    }

    void start(const QUrl &url) { controller.loadingChanged(QWebEngineLoadingInfo::LoadStartedStatus, url, QString()); }
    void finish(const QUrl &url, const QString &title = QStringLiteral("Title"))
    {
        controller.loadingChanged(QWebEngineLoadingInfo::LoadSucceededStatus, url, title);
    }

    TestEnvironment environment;
    StudySessionViewModel session;
    CanvasBrowserController controller;
    QStringList files;
    QStringList pdfPasses;
};

QList<int> purposes(const QSignalSpy &spy)
{
    QList<int> result;
    for (const auto &arguments : spy)
        result.append(arguments.at(1).toInt());
    return result;
}

} // namespace

TEST_F(CanvasBrowserControllerTest, ANavigationResetsThePageAndAFinishedOneIsReadTwice)
{
    session.setExtractedLinks({PageLink{QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("a")}});
    session.toggleLinkSelection(QStringLiteral("a"));
    QSignalSpy scripts(&controller, &CanvasBrowserController::scriptRequested);

    start(at("/courses/1/pages/a"));
    EXPECT_TRUE(controller.isNavigating());
    EXPECT_TRUE(session.isExtractingContent());
    EXPECT_TRUE(session.extractedLinks().isEmpty()); // before any new link result
    EXPECT_TRUE(session.selectedLinkIDs().isEmpty());

    finish(at("/courses/1/pages/a"), QStringLiteral("Reading A"));
    EXPECT_FALSE(controller.isNavigating());
    EXPECT_EQ(session.currentURL(), at("/courses/1/pages/a"));
    EXPECT_EQ(session.pageTitle(), QStringLiteral("Reading A"));
    EXPECT_EQ(purposes(scripts), (QList<int>{CanvasBrowserController::PageText, CanvasBrowserController::Links}));

    ASSERT_TRUE(QTest::qWaitFor([&] { return scripts.size() == 3; }, hangTimeoutMs));
    EXPECT_EQ(purposes(scripts), (QList<int>{CanvasBrowserController::PageText, CanvasBrowserController::Links,
                                             CanvasBrowserController::PageText}));
}

TEST_F(CanvasBrowserControllerTest, ANewNavigationCancelsThePendingReRead)
{
    QSignalSpy scripts(&controller, &CanvasBrowserController::scriptRequested);
    finish(at("/courses/1/pages/a"));
    start(at("/courses/1/pages/b"));
    // Well past the moment the re-read was due (its timer may come 5 % late).
    ASSERT_TRUE(waitPastTimersDueWithin(2 * controller.reReadDelay));
    EXPECT_EQ(scripts.size(), 2);
}

TEST_F(CanvasBrowserControllerTest, AddressesLoadOnlyWhileNoNavigationRuns)
{
    QSignalSpy loads(&controller, &CanvasBrowserController::loadRequested);
    session.setCurrentURL(at("/courses/1/assignments/2"));
    EXPECT_EQ(loads.size(), 0); // no view yet
    controller.viewReady(QUrl());
    ASSERT_TRUE(loads.wait(hangTimeoutMs));
    ASSERT_EQ(loads.size(), 1);
    EXPECT_EQ(loads.at(0).at(0).toUrl(), at("/courses/1/assignments/2"));
    // A late read of the previous page, before the view reports the start, keeps the new address.
    controller.handlePageTextResult(pageText(at("/courses/1/pages/old").toString(), QStringLiteral("Old page")));
    EXPECT_EQ(loads.size(), 1);

    start(at("/courses/1/assignments/2"));
    session.setCurrentURL(at("/courses/1/pages/c"));
    EXPECT_EQ(loads.size(), 1); // not while a navigation runs

    finish(at("/courses/1/assignments/2"));
    EXPECT_EQ(session.currentURL(), at("/courses/1/assignments/2"));
    session.setCurrentURL(at("/courses/1/assignments/2"));
    EXPECT_EQ(loads.size(), 1); // the view shows it already
}

TEST_F(CanvasBrowserControllerTest, AFailureBeforeCommitStopsTheSpinnerAndLaterAddressesLoad)
{
    for (const int status : {int(QWebEngineLoadingInfo::LoadFailedStatus), int(QWebEngineLoadingInfo::LoadStoppedStatus)}) {
        controller.viewReady(QUrl());
        ASSERT_TRUE(waitForQueuedEvents()); // the view's first load, deferred to the next turn
        QSignalSpy loads(&controller, &CanvasBrowserController::loadRequested);
        start(QUrl(QStringLiteral("http://unreachable.invalid/")));
        controller.loadingChanged(status, QUrl(QStringLiteral("http://unreachable.invalid/")), QString());
        EXPECT_FALSE(controller.isNavigating()) << status;
        EXPECT_FALSE(session.isExtractingContent()) << status;
        session.setCurrentURL(at(status == 3 ? "/courses/1/pages/after-fail" : "/courses/1/pages/after-stop"));
        EXPECT_EQ(loads.size(), 1) << status;
    }
}

TEST_F(CanvasBrowserControllerTest, ThePendingScriptRunsOnceAfterTheNextLoad)
{
    session.pendingJavaScript = QStringLiteral("compose()");
    QSignalSpy scripts(&controller, &CanvasBrowserController::scriptRequested);
    finish(at("/conversations"));
    EXPECT_FALSE(session.pendingJavaScript); // taken at once
    const auto pending = [&] {
        QStringList scriptsRun;
        for (const auto &arguments : scripts)
            if (arguments.at(1).toInt() == CanvasBrowserController::PendingScript)
                scriptsRun.append(arguments.at(0).toString());
        return scriptsRun;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pending().isEmpty(); }, hangTimeoutMs));
    finish(at("/conversations"));
    // Past the moment a second run after this load would be due (its timer may come 5 % late).
    ASSERT_TRUE(waitPastTimersDueWithin(2 * controller.pendingScriptDelay));
    EXPECT_EQ(pending(), QStringList{QStringLiteral("compose()")});
}

TEST_F(CanvasBrowserControllerTest, HistoryStateReachesTheSession)
{
    controller.historyChanged(true, false);
    EXPECT_TRUE(session.canGoBack());
    EXPECT_FALSE(session.canGoForward());
}

TEST_F(CanvasBrowserControllerTest, PageTextIsCutForTheSessionButEmbeddedDocumentsSeeItAll)
{
    const QString page = at("/courses/1/pages/embedded-reading").toString();
    QString text = QString(20000 - 40, QLatin1Char('x'));
    text += QStringLiteral("\n\n[Embedded content]\nEmbedded: ") + page.left(16);
    text = text.left(20000);
    session.setExtractingContent(true);
    controller.handlePageTextResult(pageText(page, text));
    EXPECT_EQ(session.pageContent().size(), 15000);
    EXPECT_FALSE(session.isExtractingContent());
    ASSERT_EQ(pdfPasses.size(), 1);
    EXPECT_EQ(pdfPasses.at(0).size(), 20000);
    EXPECT_TRUE(files.isEmpty());
}

TEST_F(CanvasBrowserControllerTest, AnUnusableResultOnlyStopsTheReadingIndicator)
{
    controller.handlePageTextResult(pageText(at("/courses/1/pages/a").toString(), QStringLiteral("Kept text")));
    session.setExtractingContent(true);
    controller.handlePageTextResult(QVariant());
    EXPECT_FALSE(session.isExtractingContent());
    EXPECT_EQ(session.pageContent(), QStringLiteral("Kept text"));

    controller.handleLinkResult(QVariantList{QVariantMap{{QStringLiteral("href"), QStringLiteral("https://x.test/a")},
                                                         {QStringLiteral("text"), QStringLiteral("A link")}}});
    controller.handleLinkResult(QStringLiteral("not a list"));
    EXPECT_EQ(session.extractedLinks().size(), 1);
}

TEST_F(CanvasBrowserControllerTest, FilePagesFetchTheirFile)
{
    struct Case
    {
        const char *page;
        int textLength;
        QVariant download;
        bool filePreview;
        QStringList files;
        QStringList pdfPasses;
    };
    const QString origin = school.toString();
    const Case cases[] = {
        {"/courses/1/files/123?verifier=abc", 200, QVariant(), false,
         {origin + QStringLiteral("/files/123/download?verifier=abc | Page")}, {}},
        {"/courses/1/files/123", 200, QVariant(), false, {origin + QStringLiteral("/files/123/download?verifier= | Page")}, {}},
        {"/courses/1/files/notes", 200, QVariant(), false, {origin + QStringLiteral("/courses/1/files/notes/download | Page")}, {}},
        {"/courses/1/files/123?verifier=abc", 1500, QVariant(), false, {}, {}}, // more than viewer chrome
        {"/courses/1/files/9", 50, origin + QStringLiteral("/courses/1/files/9/download?download_frd=1"), true,
         {origin + QStringLiteral("/courses/1/files/9/download?download_frd=1 | Page")}, {}},
        {"/readings/Handout.PDF", 1500, QVariant(), false, {},
         {QStringLiteral("Document: ") + origin + QStringLiteral("/readings/Handout.PDF")}},
    };
    for (const Case &c : cases) {
        files.clear();
        pdfPasses.clear();
        session.resetPageState();
        controller.handlePageTextResult(
            pageText(at(c.page).toString(), QString(c.textLength, QLatin1Char('w')), QStringLiteral("Page"), c.download, c.filePreview));
        EXPECT_EQ(files, c.files) << c.page << " " << c.textLength;
        EXPECT_EQ(pdfPasses, c.pdfPasses) << c.page;
    }
}

TEST_F(CanvasBrowserControllerTest, AFilePageDoesNotFetchAgainOnceItsFileTextIsIn)
{
    controller.handlePageTextResult(pageText(at("/courses/1/files/5").toString(),
                                             PageMarkers::fileContent + QStringLiteral("\nSlides text")));
    files.clear();
    controller.handlePageTextResult(pageText(at("/courses/1/files/5").toString(), QStringLiteral("viewer")));
    EXPECT_TRUE(files.isEmpty());
}

TEST_F(CanvasBrowserControllerTest, OverlayMessagesAreTakenOnlyFromTheSchoolsPages)
{
    const QUrl schoolPage = at("/courses/1/pages/a");
    const QUrl outside(QStringLiteral("http://127.0.0.1:9911/article"));
    const QString file = at("/courses/1/files/7/download").toString();

    controller.viewAddressChanged(outside);
    controller.handleOverlayMessage(overlayFrom(outside, file, QStringLiteral("Notes.pdf")));
    controller.viewAddressChanged(schoolPage);
    controller.handleOverlayMessage(overlayFrom(outside, file, QStringLiteral("Notes.pdf"))); // posted before the move
    controller.handleOverlayMessage(overlayFrom(schoolPage, QString(), QStringLiteral("Notes.pdf"))); // no file
    EXPECT_TRUE(files.isEmpty());

    controller.handleOverlayMessage(overlayFrom(schoolPage, file, QStringLiteral("Document")));
    EXPECT_EQ(files, QStringList{file + QStringLiteral(" | 7")});
}

TEST_F(CanvasBrowserControllerTest, AnOverlayTurnsViewerAddressesIntoDownloadsAndCancelsTheReRead)
{
    const QUrl page = at("/courses/1/pages/a");
    QSignalSpy scripts(&controller, &CanvasBrowserController::scriptRequested);
    finish(page);
    controller.handleOverlayMessage(
        overlayFrom(page, QStringLiteral("https://doc.canvadocs.example/view?file_id=42"), QStringLiteral("Lab Guide.pdf")));
    EXPECT_EQ(files, QStringList{school.toString() + QStringLiteral("/files/42/download | Lab Guide.pdf")});
    ASSERT_TRUE(waitPastTimersDueWithin(2 * controller.reReadDelay));
    EXPECT_EQ(scripts.size(), 2); // no late page read over the file's text

    files.clear();
    const QString inline_ = at("/courses/1/files/8/preview").toString(); // "/preview" with "/files/": fetched as is
    controller.handleOverlayMessage(overlayFrom(page, inline_, QStringLiteral("Lab Guide.pdf")));
    EXPECT_EQ(files, QStringList{inline_ + QStringLiteral(" | Lab Guide.pdf")});
}
