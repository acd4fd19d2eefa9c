// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Window/CanvasBrowserController.h"

#include "CanvasAuth/CanvasAuthManager.h"
#include "Config/AppConfigStore.h"
#include "Platform/Graphemes.h"
#include "Tutor/Session/PageMarkers.h"
#include "Tutor/Session/SessionLog.h"
#include "Tutor/Session/StudyWebProfile.h"
#include "Tutor/Window/CanvasBrowserRules.h"
#include "Tutor/Window/PageScripts.h"

#include <QCoreApplication>
#include <QHash>
#include <QJSValue>
#include <QQmlWebChannel>
#include <QWebEngineLoadingInfo>

namespace {

// One study profile per school for the whole run: every session's browser and hidden page
// loader share its cookies, and the engine allows one live profile per storage name.
StudyWebProfile *studyProfileFor(const QString &schoolHost)
{
    static QHash<QString, QPointer<StudyWebProfile>> profiles;
    QPointer<StudyWebProfile> &profile = profiles[schoolHost];
    if (!profile)
        profile = new StudyWebProfile(schoolHost, QCoreApplication::instance());
    return profile;
}

} // namespace

CanvasBrowserController::CanvasBrowserController(QObject *parent)
    : QObject(parent)
    , m_schoolOrigin(AppConfigStore::currentBaseURL())
    , m_channel(new QQmlWebChannel(this))
    , m_overlay(new CanvasOverlayEndpoint(this))
{
    m_channel->registerObject(QStringLiteral("canvasOverlay"), m_overlay);
    connect(m_overlay, &CanvasOverlayEndpoint::messagePosted, this, &CanvasBrowserController::handleOverlayMessage);

    calls.fetchCanvasFile = [this](const QString &address, const QString &title) {
        if (m_session)
            m_session->fetchCanvasFile(address, title);
    };
    calls.fetchEmbeddedPDFs = [this](const QString &pageText) {
        if (m_session)
            m_session->fetchEmbeddedPDFs(pageText);
    };

    m_reRead.setSingleShot(true);
    connect(&m_reRead, &QTimer::timeout, this, [this] {
        qCInfo(lcStudySession).noquote() << "🔄 [StudySession] Delayed re-extraction pass";
        Q_EMIT scriptRequested(PageScripts::pageTextScript(), PageText);
    });
    m_pendingScript.setSingleShot(true);
    connect(&m_pendingScript, &QTimer::timeout, this, [this] {
        Q_EMIT scriptRequested(std::exchange(m_pendingScriptText, QString()), PendingScript);
    });
}

CanvasBrowserController::~CanvasBrowserController() = default;

void CanvasBrowserController::setSession(StudySessionViewModel *session)
{
    if (m_session == session)
        return;
    disconnect(m_addressConnection);
    m_session = session;
    if (m_session) {
        // The session moves the browser by setting its address.
        m_addressConnection = connect(m_session, &StudySessionViewModel::currentURLChanged, this,
                                      &CanvasBrowserController::loadSessionAddressIfIdle);
        attachProfile();
    }
    Q_EMIT sessionChanged();
    loadSessionAddressIfIdle();
}

void CanvasBrowserController::setSchoolOrigin(const QUrl &origin)
{
    if (m_schoolOrigin == origin)
        return;
    m_schoolOrigin = origin;
    m_profile.clear();
    attachProfile();
    Q_EMIT schoolOriginChanged();
}

void CanvasBrowserController::setAuthManager(CanvasAuthManager *manager)
{
    if (m_authManager == manager)
        return;
    m_authManager = manager;
    attachProfile();
    Q_EMIT authManagerChanged();
}

void CanvasBrowserController::attachProfile()
{
    const bool changed = !m_profile;
    if (!m_profile) {
        m_profile = studyProfileFor(m_schoolOrigin.host());
        m_profile->addUser(this); // its view browses on the profile while this lives
    }
    if (m_session)
        m_session->webProfile = m_profile;
    // The view is made on this profile (and made again when it changes).
    if (changed)
        Q_EMIT profileChanged();
}

QQuickWebEngineProfile *CanvasBrowserController::profile() const
{
    return m_profile ? m_profile->engineProfile() : nullptr;
}

QString CanvasBrowserController::overlayObserverScript() const
{
    return PageScripts::overlayObserverScript();
}

void CanvasBrowserController::setNavigating(bool navigating)
{
    if (m_isNavigating == navigating)
        return;
    m_isNavigating = navigating;
    Q_EMIT isNavigatingChanged();
}

void CanvasBrowserController::viewReady(const QUrl &viewAddress)
{
    m_viewReady = true;
    m_viewAddress = viewAddress;
    // Once the window's bindings (the session, the view's profile) are all in place.
    QTimer::singleShot(0, this, &CanvasBrowserController::loadSessionAddressIfIdle);
}

void CanvasBrowserController::viewAddressChanged(const QUrl &viewAddress)
{
    m_viewAddress = viewAddress;
}

void CanvasBrowserController::loadSessionAddressIfIdle()
{
    if (!m_viewReady || !m_session || m_isNavigating)
        return;
    const std::optional<QUrl> &wanted = m_session->currentURL();
    if (!wanted || wanted->isEmpty())
        return;
    if (!m_viewAddress.isEmpty() && m_viewAddress.toString(QUrl::FullyEncoded) == wanted->toString(QUrl::FullyEncoded))
        return;
    // The view reports the start later; until then a late page read (which sets the address of the
    // page it read) must not move the browser back.
    setNavigating(true);
    Q_EMIT loadRequested(*wanted);
}

void CanvasBrowserController::loadingChanged(int status, const QUrl &viewAddress, const QString &viewTitle,
                                             int errorDomain)
{
    m_viewAddress = viewAddress;
    switch (status) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        navigationStarted();
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        navigationFinished(viewAddress, viewTitle);
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // An answer such as 404 is shown as the page the server sent: the header names that page
        // (not the one before it, a sign-in hop say) and the tutor reads it, as after any load.
        // (An HTTP error of the network layer, a broken answer, shows nothing of the server's.)
        if (errorDomain == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
            navigationFinished(viewAddress, viewTitle);
            break;
        }
        navigationFailed();
        break;
    default:
        // Failed or stopped, committed or not: the spinner stops and later addresses load again.
        navigationFailed();
        break;
    }
}

void CanvasBrowserController::navigationStarted()
{
    setNavigating(true);
    m_reRead.stop();
    if (!m_session)
        return;
    m_session->setExtractingContent(true);
    m_session->resetPageState();
    m_session->setExtractedLinks({});
}

void CanvasBrowserController::navigationFinished(const QUrl &viewAddress, const QString &viewTitle)
{
    setNavigating(false);
    m_reRead.stop();
    if (!m_session)
        return;
    m_session->setCurrentURL(viewAddress.isEmpty() ? std::nullopt : std::optional(viewAddress));
    m_session->setPageTitle(viewTitle);
    Q_EMIT scriptRequested(PageScripts::pageTextScript(), PageText);
    Q_EMIT scriptRequested(PageScripts::linkExtractionScript(), Links);
    // Pages that fill their content after the load event are read again.
    m_reRead.start(reReadDelay);
    if (m_session->pendingJavaScript) {
        m_pendingScriptText = *std::exchange(m_session->pendingJavaScript, std::nullopt);
        m_pendingScript.start(pendingScriptDelay);
    }
}

void CanvasBrowserController::navigationFailed()
{
    setNavigating(false);
    if (m_session)
        m_session->setExtractingContent(false);
}

void CanvasBrowserController::scriptFinished(int purpose, const QVariant &value)
{
    // Objects and arrays from QML arrive as script values.
    const QVariant result = value.metaType() == QMetaType::fromType<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
    if (purpose == PageText)
        handlePageTextResult(result);
    else if (purpose == Links)
        handleLinkResult(result);
    // The pending script's result is of no interest.
}

void CanvasBrowserController::historyChanged(bool canGoBack, bool canGoForward)
{
    if (!m_session)
        return;
    m_session->setCanGoBack(canGoBack);
    m_session->setCanGoForward(canGoForward);
}

void CanvasBrowserController::handlePageTextResult(const QVariant &result)
{
    using namespace CanvasBrowserRules;
    if (!m_session)
        return;
    const auto parsed = parsePageTextResult(result);
    if (!parsed) {
        m_session->setExtractingContent(false);
        qCInfo(lcStudySession).noquote() << "⚠️ [StudySession] JS extraction failed: no result from the page";
        return;
    }
    const std::optional<QUrl> address = parsedAddress(parsed->url);
    const QString text = cleanedText(parsed->text);
    const QString title = pageTextTitle(parsed->title, parsed->fileDownloadURL, m_session->pageTitle());

    m_session->updatePageContent(title, Graphemes::truncated(text, pageTextCap), address);
    if (!text.isEmpty() && text.contains(u"[Embedded content]"))
        calls.fetchEmbeddedPDFs(text);

    if (address && address->path().toLower().endsWith(u".pdf"))
        calls.fetchEmbeddedPDFs(QStringLiteral("Document: ") + address->toString(QUrl::FullyEncoded));

    if (parsed->fileDownloadURL && !parsed->fileDownloadURL->isEmpty() && parsed->isFilePreview) {
        qCInfo(lcStudySession).noquote()
            << QStringLiteral("📎 [StudySession] Canvas file preview detected, download URL: %1").arg(*parsed->fileDownloadURL);
        calls.fetchCanvasFile(*parsed->fileDownloadURL, title);
        return;
    }
    if (!address)
        return;
    const QString path = address->path().toLower();
    const bool filePage = path.contains(u"/files/") || path.endsWith(u".pdf");
    if (!filePage || Graphemes::count(text) > viewerChromeTextLimit
        || m_session->pageContent().contains(PageMarkers::fileContent))
        return;
    if (const auto download = fallbackDownloadAddress(*address)) {
        qCInfo(lcStudySession).noquote()
            << QStringLiteral("📎 [StudySession] Fallback: constructing download URL from /files/ page: %1").arg(*download);
        calls.fetchCanvasFile(*download, title);
    }
}

void CanvasBrowserController::handleLinkResult(const QVariant &result)
{
    if (!m_session)
        return;
    auto links = CanvasBrowserRules::parseLinkResult(result);
    if (!links) {
        qCInfo(lcStudySession).noquote() << "⚠️ [StudySession] Link extraction failed: no list from the page";
        return;
    }
    qCInfo(lcStudySession).noquote()
        << QStringLiteral("🔗 [StudySession] JS extracted %1 content links").arg(links->size());
    m_session->setExtractedLinks(std::move(*links));
}

void CanvasBrowserController::handleOverlayMessage(const QVariant &body)
{
    using namespace CanvasBrowserRules;
    if (!m_session)
        return;
    auto file = overlayFile(body);
    if (!file)
        return;
    // Only the school's own pages may start an authenticated download: a site reached from
    // Canvas must not replace the page text with a file of its choosing.
    const QUrl postedFrom(body.toMap().value(QStringLiteral("pageURL")).toString());
    if (!isSchoolPage(m_viewAddress, m_schoolOrigin) || !isSchoolPage(postedFrom, m_schoolOrigin)) {
        qCInfo(lcStudySession).noquote()
            << QStringLiteral("⚠️ [OverlayDetect] Ignoring a file overlay from a page outside the school: %1")
                   .arg(m_viewAddress.host());
        return;
    }
    qCInfo(lcStudySession).noquote()
        << QStringLiteral("🔍 [OverlayDetect] Canvas file overlay detected! URL: %1, title: %2").arg(file->address, file->title);
    m_reRead.stop(); // the file's text must not be overwritten by a late page read
    if (isViewerAddress(file->address)) {
        qCInfo(lcStudySession).noquote() << "⚠️ [OverlayDetect] URL is a viewer/CDN URL, not a direct download. "
                                            "Attempting to construct Canvas download URL.";
        const QString constructed = overlayDownloadAddress(file->address, m_session->currentURL());
        if (constructed != file->address) {
            qCInfo(lcStudySession).noquote()
                << QStringLiteral("🔄 [OverlayDetect] Constructed download URL: %1").arg(constructed);
            file->address = constructed;
        }
    }
    calls.fetchCanvasFile(file->address, file->title);
}
