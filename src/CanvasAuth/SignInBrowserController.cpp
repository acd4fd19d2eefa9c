// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CanvasAuth/SignInBrowserController.h"

#include "CanvasAuth/CanvasCookies.h"
#include "CanvasAuth/SignInPage.h"
#include "CanvasAuth/SignInToken.h"
#include "Platform/Log.h"
#include "Platform/NetworkSession.h"

#include <QPointer>
#include <QWebEngineLoadingInfo>

VEMPARISTO_LOG_CATEGORY(lcWebView, "com.vemparisto.canvas", "WebView")

namespace {
// Chromium's ERR_ABORTED: a load replaced by a redirect or a newer navigation, not a failure.
constexpr int abortedLoadCode = -3;
} // namespace

SignInBrowserController::SignInBrowserController(QObject *parent)
    : QObject(parent)
{
    // Single-shot, so one capture gets at most one timeout. The flag check matters because the
    // timeout and `csrfScriptAnswered` both clear `m_awaitingScript`. Whichever comes first
    // finishes the capture, and the other returns.
    m_scriptTimeout.setSingleShot(true);
    connect(&m_scriptTimeout, &QTimer::timeout, this, [this] {
        if (!m_awaitingScript)
            return;
        qCWarning(lcWebView).noquote() << "⚠️ [WebView] CSRF extraction JS error: no answer from the page";
        m_awaitingScript = false;
        // Without a CSRF token, `SignInToken::choose` can pick only a session cookie or the
        // cookie-only marker.
        finishCapture(std::nullopt);
    });
}

void SignInBrowserController::setCanvasURL(const QString &address)
{
    // After `start()` has run, the address stays fixed. Setting the same value again emits
    // nothing.
    if (m_initialLoadComplete || address == m_canvasURL)
        return;
    m_canvasURL = address;
    Q_EMIT canvasURLChanged();
}

void SignInBrowserController::start()
{
    if (m_initialLoadComplete)
        return;
    // The flag is set before the address is checked. An invalid address therefore loads nothing,
    // and later calls do not retry.
    m_initialLoadComplete = true;
    const auto address = SignInPage::loginAddress(m_canvasURL);
    if (!address)
        return;
    qCInfo(lcWebView).noquote() << "🌐 [WebView] Loading Canvas login:" << Log::redactUrl(*address);
    Q_EMIT loadRequested(*address);
}

void SignInBrowserController::loadingChanged(const QUrl &url, int status, int errorDomain, int errorCode,
                                             const QString &errorString)
{
    // A successful load goes straight to classification.
    if (status == QWebEngineLoadingInfo::LoadSucceededStatus) {
        pageFinished(url);
        return;
    }
    // Any other status, such as a started or stopped load, carries no outcome and is ignored.
    if (status != QWebEngineLoadingInfo::LoadFailedStatus)
        return;
    if (errorCode == abortedLoadCode)
        return; // a redirect of the single sign-on replaced the load
    // A page the server answered with an HTTP error code still goes through classification, like a
    // normal page.
    if (errorDomain == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        // The server answered with a page of its own: it finished, like any other page.
        pageFinished(url);
        return;
    }
    // Every remaining failure reaches the sheet as `loginFailed`, with the engine's error text
    // after `navigationFailedPrefix`.
    pageFailed(errorString);
}

void SignInBrowserController::pageFinished(const QUrl &url)
{
    if (url.isEmpty())
        return;
    const QString host = url.host();
    const QString path = url.path(QUrl::FullyDecoded);
    qCInfo(lcWebView).noquote() << QStringLiteral("📍 [WebView] Page loaded: %1 (host=%2, path=%3)")
                                       .arg(Log::redactUrl(url), host, path);
    // Once a capture has begun, later pages cannot start another one.
    if (m_hasCompletedLogin) {
        qCInfo(lcWebView).noquote() << "   ⏭️ Already completed login, ignoring";
        return;
    }
    // Classification compares the page's host with the host of `m_canvasURL`. Only `SignedIn`
    // schedules a capture.
    switch (SignInPage::classify(url, m_canvasURL)) {
    case SignInPage::Kind::SingleSignOn:
        qCInfo(lcWebView).noquote() << QStringLiteral("   SSO/redirect in progress (host: %1)").arg(host);
        return;
    case SignInPage::Kind::SignInStep:
        qCInfo(lcWebView).noquote() << "📋 [WebView] On Canvas auth page — awaiting user credentials";
        return;
    case SignInPage::Kind::SignedIn:
        qCInfo(lcWebView).noquote()
            << QStringLiteral("🎉 [WebView] On Canvas dashboard (host=%1, path=%2) — extracting session").arg(host, path);
        // Every signed-in page schedules one; the first to run captures, the rest find it done.
        QTimer::singleShot(m_captureDelayMs, this, &SignInBrowserController::extractSession);
        return;
    }
}

void SignInBrowserController::pageFailed(const QString &description)
{
    qCWarning(lcWebView).noquote() << "❌ [WebView] Navigation failed:" << description;
    Q_EMIT loginFailed(navigationFailedPrefix + description);
}

void SignInBrowserController::extractSession()
{
    if (m_hasCompletedLogin)
        return;
    // The flag is set before any work, so the other scheduled `extractSession` calls return at the
    // guard above.
    m_hasCompletedLogin = true;
    Q_EMIT hasCompletedLoginChanged();
    qCInfo(lcWebView).noquote() << "🔍 [WebView] Extracting session cookies...";

    // The cookies come from this controller's own web profile, which the web view in QML uses.
    const QList<QNetworkCookie> all = m_profile.cookies();
    const QString schoolHost = CanvasCookies::currentSchoolHost();
    QList<QNetworkCookie> canvasCookies;
    QList<QNetworkCookie> otherCookies;
    // Each cookie goes into exactly one list, decided by `CanvasCookies::isCanvasCookie` against
    // the current school host.
    for (const QNetworkCookie &cookie : all)
        (CanvasCookies::isCanvasCookie(cookie, schoolHost) ? canvasCookies : otherCookies).append(cookie);
    qCInfo(lcWebView).noquote()
        << QStringLiteral("🍪 [WebView] Total cookies: %1, relevant: %2").arg(all.size()).arg(canvasCookies.size());

    SessionCookieJar &jar = NetworkSession::shared().cookieJar();
    // Canvas cookies go into the shared jar first, then all the rest.
    for (const QNetworkCookie &cookie : canvasCookies)
        jar.insertCookie(cookie);
    for (const QNetworkCookie &cookie : otherCookies)
        jar.insertCookie(cookie);
    qCInfo(lcWebView).noquote()
        << QStringLiteral("💾 [WebView] Stored %1 Canvas + %2 SSO cookies").arg(canvasCookies.size()).arg(otherCookies.size());

    // Kept until the script's answer or the timeout arrives, because `finishCapture` needs them to
    // look for a session cookie.
    m_capturedCanvasCookies = canvasCookies;
    // The flag and the timer are set before the script is requested, so even an immediate answer
    // is accepted.
    m_awaitingScript = true;
    m_scriptTimeout.start(csrfTimeoutMs);
    // The QML side runs this script in the page and passes its value to `csrfScriptAnswered`.
    Q_EMIT scriptRequested(SignInToken::csrfScript());
}

void SignInBrowserController::csrfScriptAnswered(const QVariant &value)
{
    // An answer after the timeout, or a second answer, finds the flag cleared and is dropped.
    if (!m_awaitingScript)
        return;
    m_awaitingScript = false;
    m_scriptTimeout.stop();
    std::optional<QString> csrf;
    // Only a string counts as a token, and an empty string counts too. A null or any other value
    // means no CSRF token.
    if (value.typeId() == QMetaType::QString)
        csrf = value.toString();
    finishCapture(csrf);
}

void SignInBrowserController::finishCapture(const std::optional<QString> &csrfToken)
{
    // A session cookie beats the CSRF token, and the CSRF token beats the cookie-only marker.
    const SignInToken::Choice choice = SignInToken::choose(m_capturedCanvasCookies, csrfToken);
    switch (choice.source) {
    case SignInToken::Source::SessionCookie:
        qCInfo(lcWebView).noquote() << "✅ [WebView] Using Canvas session cookie:" << choice.cookieName;
        break;
    case SignInToken::Source::CsrfToken:
        qCInfo(lcWebView).noquote() << "✅ [WebView] Using CSRF token";
        break;
    case SignInToken::Source::CookieOnly:
        qCInfo(lcWebView).noquote() << "⚠️ [WebView] No session cookie or CSRF — using COOKIE_AUTH fallback";
        break;
    }
    // Emptied so that a finished capture keeps no cookies in the controller.
    m_capturedCanvasCookies.clear();
    // A token is always emitted, even when it is only the cookie-only marker.
    Q_EMIT loginSucceeded(choice.token);
}
