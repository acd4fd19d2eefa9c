// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Render/RichMessagePage.h"

#include "Platform/Log.h"
#include "Platform/OpenProblem.h"
#include "Tutor/Render/RichMessageView.h"
#include "Tutor/Render/ScriptSafeJson.h"

#include <QWebEngineNavigationRequest>

VEMPARISTO_LOG_CATEGORY(lcRichMessage, "com.vemparisto.tutor", "RichMessage")

void RichMessagePage::setContent(const QString &content)
{
    // An unchanged value emits nothing, so the view does not rebuild or reload the page.
    // htmlChanged follows both setters because html() is built from content and dark together.
    if (content == m_content)
        return;
    m_content = content;
    emit contentChanged();
    emit htmlChanged();
}

void RichMessagePage::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit darkChanged();
    emit htmlChanged();
}

QString RichMessagePage::html() const
{
    return RichMessageView::buildHTML(m_content, m_dark);
}

// The conditional yields null when render.js has not yet defined vpRender, so running the script
// early does nothing instead of throwing.
QString RichMessagePage::updateScript() const
{
    return QStringLiteral("window.vpRender ? window.vpRender(") + scriptSafeJsonString(m_content)
        + QStringLiteral(") : null");
}

QUrl RichMessagePage::baseUrl() const
{
    return RichMessageView::pageBaseUrl();
}

// The flag is cleared by the first navigation that matches, so any later data: navigation is
// refused. A link clicked in a subframe is not opened and is refused.
RichMessagePage::Decision RichMessagePage::decision(const QUrl &url, bool linkClicked, bool mainFrame)
{
    // The engine reports a loaded page as the data: address of its text.
    if (m_loadExpected && mainFrame && !linkClicked && url.scheme() == QLatin1String("data")) {
        m_loadExpected = false;
        return Decision::load;
    }
    if (linkClicked && mainFrame) {
        openLink(url);
        return Decision::openOutside;
    }
    // Only the scheme: a data: address would carry the whole message into the log.
    qCInfo(lcRichMessage).noquote() << "🚫 [RichMessage] Refused a navigation to a" << url.scheme() << "address";
    return Decision::refuse;
}

// Only Decision::load is accepted. openOutside is rejected too, because openLink has already
// handed the address to the desktop and the view must stay on its page.
void RichMessagePage::decide(QWebEngineNavigationRequest *request)
{
    if (!request)
        return;
    const bool linkClicked = request->navigationType() == QWebEngineNavigationRequest::LinkClickedNavigation;
    if (decision(request->url(), linkClicked, request->isMainFrame()) == Decision::load)
        request->accept();
    else
        request->reject();
}

// A link that cannot be opened is only logged, with the address redacted. OpenProblem::shared() is
// left to tell the user.
void RichMessagePage::openLink(const QUrl &url)
{
    if (!OpenProblem::shared().openUrl(url))
        qCWarning(lcRichMessage).noquote() << "⚠️ [RichMessage] Link not opened:" << Log::redactUrl(url);
}
