// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A load that ends in the school's error page (a 404 with its own page) is the page shown: the
// header and the tutor follow it, rather than staying on the sign-in hop before it. A load that
// shows nothing of the server's (no connection) changes nothing.

#include "Tutor/Window/CanvasBrowserController.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QWebEngineLoadingInfo>
#include <gtest/gtest.h>

namespace {

class BrowserErrorPage : public ::testing::Test
{
protected:
    BrowserErrorPage()
    {
        controller.setSchoolOrigin(QUrl(QStringLiteral("http://127.0.0.1:8742")));
        controller.setSession(&session);
        controller.calls.fetchCanvasFile = [](const QString &, const QString &) {};
        controller.calls.fetchEmbeddedPDFs = [](const QString &) {};
    }

    // The sign-in hop that posts its ticket back to the school, loaded before the page asked for.
    void signInHop()
    {
        const QUrl hop(QStringLiteral("http://127.0.0.2:9001/idp/login"));
        controller.loadingChanged(QWebEngineLoadingInfo::LoadStartedStatus, hop, QString());
        controller.loadingChanged(QWebEngineLoadingInfo::LoadSucceededStatus, hop, QStringLiteral("Signing in…"));
        controller.loadingChanged(QWebEngineLoadingInfo::LoadStartedStatus, page, QString());
    }

    const QUrl page{QStringLiteral("http://127.0.0.1:8742/courses/102/files/58013")};
    TestEnvironment environment;
    StudySessionViewModel session;
    CanvasBrowserController controller;
};

TEST_F(BrowserErrorPage, TheSchoolsErrorPageIsThePageShown)
{
    signInHop();
    QSignalSpy scripts(&controller, &CanvasBrowserController::scriptRequested);
    controller.loadingChanged(QWebEngineLoadingInfo::LoadFailedStatus, page, QStringLiteral("Page Not Found"),
                              QWebEngineLoadingInfo::HttpStatusCodeDomain);
    EXPECT_EQ(session.pageTitle(), QStringLiteral("Page Not Found"));
    EXPECT_EQ(session.currentURL(), page);
    EXPECT_FALSE(controller.isNavigating());
    EXPECT_EQ(scripts.size(), 2) << "the page's text and links are read, as after any load";
}

TEST_F(BrowserErrorPage, ALoadThatShowsNothingOfTheServersChangesNothing)
{
    for (const auto domain : {QWebEngineLoadingInfo::ConnectionErrorDomain, QWebEngineLoadingInfo::InternalErrorDomain,
                              QWebEngineLoadingInfo::HttpErrorDomain, QWebEngineLoadingInfo::NoErrorDomain}) {
        SCOPED_TRACE(int(domain));
        signInHop();
        controller.loadingChanged(QWebEngineLoadingInfo::LoadFailedStatus, page, QString(), domain);
        EXPECT_EQ(session.pageTitle(), QStringLiteral("Signing in…"));
        EXPECT_FALSE(controller.isNavigating());
        EXPECT_FALSE(session.isExtractingContent());
    }
}

} // namespace
