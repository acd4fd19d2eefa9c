// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Session/HiddenPageLoader.h"

#include "Platform/Graphemes.h"
#include "Tutor/Session/SessionLog.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWebEngineProfile>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEngineLoadingInfo>

namespace {

// Layout and bindings only: the view reports its loads and the script's result back here.
const char *const viewSource = R"qml(
import QtQuick
import QtWebEngine

WebEngineView {
    id: view
    width: 1
    height: 1
    visible: false
    signal loadReported(int status, string errorString)
    signal textRead(var result)
    function readText(script) {
        view.runJavaScript(script, function(result) { view.textRead(result) })
    }
    onLoadingChanged: (info) => view.loadReported(info.status, info.errorString)
}
)qml";

const QString timedOut = QStringLiteral("Timed out loading page");
const QString sessionClosed = QStringLiteral("Session closed");

} // namespace

void HiddenPageLoader::PendingLoad::finish(Outcome result)
{
    if (completed)
        return;
    completed = true;
    outcome = std::move(result);
    if (const std::coroutine_handle<> handle = std::exchange(waiter, {})) {
        // On a later turn of the event loop: the waiter may start the next load, and this may
        // run inside the view's own signal or the loader's destructor.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
}

HiddenPageLoader::HiddenPageLoader(QQuickWebEngineProfile *profile, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
    , m_profile(profile)
    , m_timeout(timeout)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        finishCurrent(Outcome{std::nullopt, timedOut});
        // The page may still be loading; a fresh view keeps its late reports from the next load.
        if (QObject *view = m_view.release())
            view->deleteLater();
    });
}

HiddenPageLoader::~HiddenPageLoader()
{
    finishCurrent(Outcome{std::nullopt, sessionClosed});
    m_view.reset(); // before the engine that made it
}

const QString &HiddenPageLoader::pageTextScript()
{
    static const QString script = QStringLiteral(R"js((function() {
    var root = document.querySelector('#content') || document.querySelector('[role="main"]')
        || document.querySelector('.ic-Layout-contentMain') || document.body;
    if (!root)
        return '';
    // The page is ours alone and thrown away after this read, so the chrome is removed in place:
    // a detached copy has no layout, and its innerText would run headings and paragraphs together.
    root.querySelectorAll('script, style, nav, header, footer, .ic-app-nav-toggle-and-crumbs')
        .forEach(function(element) { element.remove(); });
    var text = root.innerText;
    if (!text)
        text = root.textContent || '';
    return text.trim();
})())js");
    return script;
}

void HiddenPageLoader::ensureView()
{
    if (m_view)
        return;
    if (!m_engine)
        m_engine = new QQmlEngine(this);
    QQmlComponent component(m_engine);
    component.setData(viewSource, QUrl(QStringLiteral("qrc:/vemparisto/tutor/HiddenPageView.qml")));
    QVariantMap properties;
    if (m_profile)
        properties.insert(QStringLiteral("profile"), QVariant::fromValue(m_profile.data()));
    m_view.reset(component.createWithInitialProperties(properties));
    if (!m_view) {
        qCWarning(lcStudySession).noquote() << "⚠️ [LinkFetch] Could not create the hidden page view:"
                                            << component.errorString();
        return;
    }
    connect(m_view.get(), SIGNAL(loadReported(int, QString)), this, SLOT(onLoadReported(int, QString)));
    connect(m_view.get(), SIGNAL(textRead(QVariant)), this, SLOT(onTextRead(QVariant)));
}

HiddenPageLoader::Awaiter HiddenPageLoader::load(const QUrl &url)
{
    finishCurrent(Outcome{std::nullopt, QStringLiteral("Replaced by another load")});
    m_current = std::make_shared<PendingLoad>();
    Awaiter awaiter{m_current};
    ensureView();
    if (!m_view) {
        finishCurrent(Outcome{std::nullopt, QStringLiteral("Load failed: no web view")});
        return awaiter;
    }
    // The time-out counts from the start of the load.
    m_timer->start(m_timeout);
    m_view->setProperty("url", url);
    return awaiter;
}

void HiddenPageLoader::onLoadReported(int status, const QString &errorString)
{
    if (!m_current || m_current->completed)
        return; // a page navigating again after its first finish: the first outcome stands
    if (status == int(QWebEngineLoadingInfo::LoadSucceededStatus))
        QMetaObject::invokeMethod(m_view.get(), "readText", Q_ARG(QVariant, pageTextScript()));
    else if (status == int(QWebEngineLoadingInfo::LoadFailedStatus))
        finishCurrent(Outcome{std::nullopt, QStringLiteral("Load failed: ") + errorString});
}

void HiddenPageLoader::onTextRead(const QVariant &result)
{
    if (!m_current || m_current->completed)
        return;
    if (result.typeId() != QMetaType::QString) {
        finishCurrent(Outcome{std::nullopt, QStringLiteral("JS extraction failed")});
        return;
    }
    static const QRegularExpression longSpace(QStringLiteral("\\s{3,}"));
    QString text = result.toString();
    text.replace(longSpace, QStringLiteral("\n\n"));
    text = text.trimmed();
    if (text.isEmpty()) {
        finishCurrent(Outcome{std::nullopt, QStringLiteral("Page had no text content")});
        return;
    }
    finishCurrent(Outcome{Graphemes::truncated(text, textCap), std::nullopt});
}

void HiddenPageLoader::finishCurrent(Outcome outcome)
{
    if (!m_current)
        return;
    m_timer->stop();
    std::shared_ptr<PendingLoad> current = std::exchange(m_current, nullptr);
    current->finish(std::move(outcome));
}
