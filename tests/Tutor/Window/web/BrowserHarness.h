// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Tutor/Session/StudySessionViewModel.h"
#include "Tutor/Window/CanvasBrowserController.h"
#include "WebTestEnvironment.h"
#include "demo-school/DemoSchoolServer.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <memory>

// A study browser on the demo school, signed in as its demo student through the school's sign-in
// pages (forms filled by script), with the browser's file requests recorded instead of fetched.
class BrowserHarness
{
public:
    enum class Shape { browserOnly, wholeWindow };
    explicit BrowserHarness(Shape shape = Shape::browserOnly);
    ~BrowserHarness();

    demoschool::DemoSchoolServer &school() { return *m_school; }
    StudySessionViewModel &session() { return *m_session; }
    CanvasBrowserController &controller() { return *m_controller; }
    QQuickWindow *window() const { return m_window.get(); }
    QObject *webView() const;

    QUrl schoolUrl(const std::string &path) const;
    // Moves the browser through the session's address and waits for `expectedPath` to finish
    // loading (signing in on the way when the school asks).
    bool open(const QUrl &url, const QString &expectedPath = QString());
    // Shows `html` as if it were the page at `base`.
    bool showHtml(const QString &html, const QUrl &base);
    // Runs a script in the application's world and waits for its result.
    QVariant evaluate(const QString &script);
    // Waits for the browser's second read of the page it finished last (made a while after the
    // load, for pages that fill in late) and for that read's result to be handled.
    bool waitForReRead();

    // The first PDF of the first course, a wiki page's slug and an assignment with a description.
    std::int64_t courseId() const { return m_courseId; }
    std::int64_t pdfId() const { return m_pdfId; }
    std::string pageSlug() const { return m_pageSlug; }
    std::int64_t assignmentId() const { return m_assignmentId; }

    QStringList fileRequests;
    QStringList pdfRequests;
    int overlayMessagesPosted = 0;
    QStringList qmlWarnings;

private:
    WebTestEnvironment m_environment;
    std::unique_ptr<demoschool::DemoSchoolServer> m_school;
    QQmlEngine m_engine;
    StudySessionViewModel *m_session = nullptr;
    std::unique_ptr<QQuickWindow> m_window;
    CanvasBrowserController *m_controller = nullptr;
    std::int64_t m_courseId = 0;
    std::int64_t m_pdfId = 0;
    std::int64_t m_assignmentId = 0;
    std::string m_pageSlug;
    QUrl m_lastFinished;
    // Page reads asked for since the last finished load asked for its links (a finished load
    // asks for its page text first, then its links; a later read is the re-read).
    int m_readsSinceLoad = 0;
};
