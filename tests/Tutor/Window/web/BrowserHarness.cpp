// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "BrowserHarness.h"

#include "Config/AppConfigStore.h"
#include "Platform/DefaultsStore.h"
#include "support/HttpClientWaits.h"
#include "WebWait.h"

#include <QJSValue>
#include <QQmlComponent>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

const char *harnessQml = R"(
import QtQuick
import QtQuick.Window
import QtWebEngine
import Vemparisto.Tutor.Window

Window {
    id: window
    width: 1000
    height: 700
    visible: true
    required property StudySessionViewModel session
    property alias browser: canvasBrowser
    property var result
    property bool pending: false

    function evaluate(script) {
        pending = true
        canvasBrowser.webView.runJavaScript(script, WebEngineScript.ApplicationWorld, function (value) {
            window.result = value
            window.pending = false
        })
    }
    function showHtml(html, base) { canvasBrowser.webView.loadHtml(html, base) }

    CanvasWebBrowser {
        id: canvasBrowser
        anchors.fill: parent
        session: window.session
    }
}
)";

// The same, with the whole study-session window around the browser.
const char *windowQml = R"(
import QtQuick
import QtQuick.Window
import QtWebEngine
import Vemparisto.Tutor.Window

Window {
    id: window
    width: 900
    height: 600
    visible: true
    required property StudySessionViewModel session
    readonly property var browser: studyView.browser
    property alias studyView: studyView
    property int closeRequests: 0
    property var result
    property bool pending: false

    function evaluate(script) {
        pending = true
        studyView.browser.webView.runJavaScript(script, WebEngineScript.ApplicationWorld, function (value) {
            window.result = value
            window.pending = false
        })
    }
    function showHtml(html, base) { studyView.browser.webView.loadHtml(html, base) }

    StudySessionView {
        id: studyView
        anchors.fill: parent
        session: window.session
        onCloseRequested: window.closeRequests += 1
    }
}
)";

const char *fillSignInForm = R"JS(
    document.getElementById('username').value = 'student';
    document.getElementById('password').value = 'student';
    HTMLFormElement.prototype.submit.call(document.querySelector('form'));
)JS";

nlohmann::json api(const demoschool::DemoSchoolServer &school, const std::string &path)
{
    httplib::Client client(school.baseUrl());
    waitOnlyForHangs(client);
    const auto reply = client.Get(path, {{"Authorization", "Bearer demo-student-token"}});
    return reply && reply->status == 200 ? nlohmann::json::parse(reply->body) : nlohmann::json();
}

} // namespace

BrowserHarness::BrowserHarness(Shape shape)
{
    demoschool::Options options;
    options.today = "2025-03-10";
    m_school = std::make_unique<demoschool::DemoSchoolServer>(options);
    m_school->start();
    // The browser's school is the signed-in one.
    DefaultsStore::standard().setString(AppConfigStore::baseURLKey, QString::fromStdString(m_school->baseUrl()));

    for (const auto &course : api(*m_school, "/api/v1/courses?per_page=100")) {
        m_courseId = course["id"].get<std::int64_t>();
        break;
    }
    const std::string course = std::to_string(m_courseId);
    for (const auto &page : api(*m_school, "/api/v1/courses/" + course + "/pages?per_page=100")) {
        m_pageSlug = page["url"].get<std::string>();
        break;
    }
    for (const auto &a : api(*m_school, "/api/v1/courses/" + course + "/assignments?per_page=100")) {
        if (a["description"].is_string() && a["description"].get<std::string>().size() > 100) {
            m_assignmentId = a["id"].get<std::int64_t>();
            break;
        }
    }
    for (const auto &file : m_school->sample().files) {
        if (file.courseId == m_courseId && file.contentType == "application/pdf" && !file.lockedForUser) {
            m_pdfId = file.id;
            break;
        }
    }

    m_session = new StudySessionViewModel;
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml")); // where the app's modules live
    QObject::connect(&m_engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            qmlWarnings.append(warning.toString());
    });
    QQmlComponent component(&m_engine);
    component.setData(shape == Shape::wholeWindow ? windowQml : harnessQml,
                      QUrl(QStringLiteral("qrc:/tests/BrowserHarness.qml")));
    if (component.isError())
        qFatal("Harness did not load: %s", qPrintable(component.errorString()));
    QObject *made = component.createWithInitialProperties({{QStringLiteral("session"), QVariant::fromValue(m_session)}});
    if (!made)
        qFatal("Harness did not load: %s", qPrintable(component.errorString()));
    m_window.reset(qobject_cast<QQuickWindow *>(made));
    m_session->setParent(m_window.get());
    QObject *browser = m_window->property("browser").value<QObject *>();
    m_controller = browser->property("controller").value<CanvasBrowserController *>();
    m_controller->calls.fetchCanvasFile = [this](const QString &address, const QString &title) {
        fileRequests.append(address + QStringLiteral(" | ") + title);
    };
    m_controller->calls.fetchEmbeddedPDFs = [this](const QString &text) { pdfRequests.append(text); };
    // A finished load asks for the page text, then for the links once.
    QObject::connect(m_controller, &CanvasBrowserController::scriptRequested, [this](const QString &, int purpose) {
        if (purpose == CanvasBrowserController::Links) {
            m_lastFinished = webView()->property("url").toUrl();
            m_readsSinceLoad = 0;
        } else if (purpose == CanvasBrowserController::PageText) {
            ++m_readsSinceLoad;
        }
    });
    auto *endpoint = m_controller->findChild<CanvasOverlayEndpoint *>();
    QObject::connect(endpoint, &CanvasOverlayEndpoint::messagePosted, [this] { ++overlayMessagesPosted; });
}

BrowserHarness::~BrowserHarness()
{
    m_window.reset();
    m_school->stop();
}

QObject *BrowserHarness::webView() const
{
    return m_window->property("browser").value<QObject *>()->property("webView").value<QObject *>();
}

QUrl BrowserHarness::schoolUrl(const std::string &path) const
{
    return QUrl(QString::fromStdString(m_school->baseUrl() + path));
}

bool BrowserHarness::open(const QUrl &url, const QString &expectedPath)
{
    const QString path = expectedPath.isEmpty() ? url.path() : expectedPath;
    m_lastFinished = QUrl();
    m_session->setCurrentURL(url);
    const auto arrived = [&] {
        return !m_controller->isNavigating() && m_lastFinished.path() == path && m_lastFinished.port() == url.port();
    };
    const auto atSignIn = [&] { return !m_controller->isNavigating() && m_lastFinished.path() == u"/idp/login"; };
    if (!waitUntil([&] { return arrived() || atSignIn(); }))
        return false;
    if (atSignIn()) {
        evaluate(QString::fromLatin1(fillSignInForm));
        // The school returns to the page that asked.
        return waitUntil(arrived);
    }
    return true;
}

bool BrowserHarness::showHtml(const QString &html, const QUrl &base)
{
    m_lastFinished = QUrl();
    QMetaObject::invokeMethod(m_window.get(), "showHtml", Q_ARG(QVariant, html), Q_ARG(QVariant, base));
    return waitUntil([&] { return !m_controller->isNavigating() && m_lastFinished == base; });
}

bool BrowserHarness::waitForReRead()
{
    if (!waitUntil([&] { return m_readsSinceLoad > 0; }))
        return false;
    // The view runs this script after the read, and answers in that order: once this one's result
    // is here, the read's has been handled.
    return evaluate(QStringLiteral("true")).toBool();
}

QVariant BrowserHarness::evaluate(const QString &script)
{
    m_window->setProperty("result", QVariant());
    QMetaObject::invokeMethod(m_window.get(), "evaluate", Q_ARG(QVariant, script));
    waitUntil([&] { return !m_window->property("pending").toBool(); });
    const QVariant result = m_window->property("result");
    if (result.metaType() == QMetaType::fromType<QJSValue>())
        return result.value<QJSValue>().toVariant();
    return result;
}
