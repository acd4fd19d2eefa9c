// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CanvasAuth/CanvasAuthManager.h"

#include "Backend/AuthService.h"
#include "Canvas/CanvasAPIService.h"
#include "Canvas/CanvasRefusal.h"
#include "Canvas/CanvasThrottle.h"
#include "CanvasAuth/CanvasCookies.h"
#include "CanvasAuth/CookieArchive.h"
#include "CanvasAuth/KeychainHelper.h"
#include "CanvasAuth/LaunchFlags.h"
#include "Config/AppConfigStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/NetworkSession.h"
#include "Platform/NotificationCenter.h"

#include <QDateTime>
#include <QVariantMap>

#include <QCoro/QCoroTimer>
#include <nlohmann/json.hpp>

VEMPARISTO_LOG_CATEGORY(lcCanvasAuth, "com.vemparisto.canvas", "Auth")

namespace {

// Wall-clock seconds since the Unix epoch, as a double. This is the unit written under
// tokenExpiryKey and compared in validAccessToken.
double nowSeconds()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}


// Both the profile check and the token refresh get their address here. An address that can't be
// formed, or that NetworkSession::mayCarryCredentials refuses, gives nothing, and the caller then
// fails without sending its cookies, bearer token or client secret.
std::optional<QUrl> schoolAddress(const QString &path)
{
    const auto url = CanvasAPIService::formURL(AppConfigStore::currentBaseURL(), path, {});
    if (!url || !NetworkSession::mayCarryCredentials(*url))
        return std::nullopt;
    return *url;
}

QString bodyPrefix(const QByteArray &body, qsizetype characters)
{
    const QString text = QString::fromUtf8(body);
    if (text.contains(QChar::ReplacementCharacter) && !body.contains("\xEF\xBF\xBD"))
        return {};
    return text.left(characters);
}

// Builds a form-encoded body in the order given. Names and values are percent-encoded, and pairs
// are joined by '&' with none before the first. For example, {"a","b c"},{"d","e"} gives
// "a=b%20c&d=e".
QByteArray formEncode(std::initializer_list<std::pair<QString, QString>> fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// The shared jar's cookies that CanvasCookies::filter keeps. Restore uses it to decide whether a
// web session has cookies, and archiving and logging use it too.
QList<QNetworkCookie> canvasCookiesInJar()
{
    return CanvasCookies::filter(NetworkSession::shared().cookieJar().allCookies());
}

} // namespace

CanvasAuthManager::CanvasAuthManager(QObject *parent)
    : QObject(parent)
{
    // Watching starts at construction, so cookies that Canvas re-issues are archived even before a
    // sign-in completes through this object.
    watchCookieJar();
}

CanvasAuthManager::CanvasAuthManager(RestoreStoredSession_t, QObject *parent)
    : CanvasAuthManager(parent)
{
    // Restores at once. The plain constructor leaves restoring to componentComplete.
    restoreSession();
}

CanvasAuthManager::~CanvasAuthManager() = default;

void CanvasAuthManager::componentComplete()
{
    restoreSession();
}

// MARK: - Published state

void CanvasAuthManager::setIsAuthenticated(bool value)
{
    // This setter, and those for loading, error and expiry, emit only when the value really
    // changes.
    if (m_isAuthenticated == value)
        return;
    m_isAuthenticated = value;
    Q_EMIT isAuthenticatedChanged();
}

void CanvasAuthManager::setIsLoading(bool value)
{
    if (m_isLoading == value)
        return;
    m_isLoading = value;
    Q_EMIT isLoadingChanged();
}

void CanvasAuthManager::setErrorMessage(std::optional<QString> value)
{
    if (m_errorMessage == value)
        return;
    m_errorMessage = std::move(value);
    Q_EMIT errorMessageChanged();
}

void CanvasAuthManager::setCurrentUser(std::optional<CanvasUser> value)
{
    // Emits on every call, because a CanvasUser is never compared with the one it replaces.
    m_currentUser = std::move(value);
    Q_EMIT currentUserChanged();
}

void CanvasAuthManager::setSessionExpired(bool value)
{
    if (m_sessionExpired == value)
        return;
    m_sessionExpired = value;
    Q_EMIT sessionExpiredChanged();
}

QVariant CanvasAuthManager::currentUserValue() const
{
    // An empty variant means no user, while a map always holds "id" and "name".
    if (!m_currentUser)
        return {};
    const CanvasUser &user = *m_currentUser;
    QVariantMap map{{QStringLiteral("id"), user.id}, {QStringLiteral("name"), user.name}};
    const std::pair<const char *, const std::optional<QString> *> optionals[] = {
        {"shortName", &user.shortName}, {"sortableName", &user.sortableName}, {"avatarUrl", &user.avatarUrl},
        {"email", &user.email},         {"locale", &user.locale},             {"bio", &user.bio}};
    // Each optional field is added only when it holds a value, so QML sees a missing key rather
    // than an empty string.
    for (const auto &[key, value] : optionals)
        if (*value)
            map.insert(QString::fromLatin1(key), **value);
    return map;
}

// MARK: - Sign-in

void CanvasAuthManager::loginWithSession(const QString &token)
{
    // The marker means the sign-in brought only cookies in the shared jar and no token to store.
    const bool cookieOnly = token == cookieOnlyMarker;
    qCInfo(lcCanvasAuth).noquote() << "🌐 [Auth] loginWithSession — token:"
                                   << (cookieOnly ? cookieOnlyMarker : QStringLiteral("len=%1").arg(token.size()));
    setIsLoading(true);
    setErrorMessage(std::nullopt);

    // The mode is saved before verification. runLogin removes it again when the profile check
    // fails.
    KeychainHelper::save(webSessionMode, authModeKey);
    // In cookie-only mode, removing the old token also stops checkProfile from sending a stale
    // X-CSRF-Token.
    if (cookieOnly) {
        // A token or archive of an earlier sign-in (perhaps another school's) must not travel
        // with this session.
        KeychainHelper::remove(accessTokenKey);
        KeychainHelper::remove(cookieArchiveKey);
    } else {
        KeychainHelper::save(token, accessTokenKey);
    }
    archiveCookies();
    // A web session gets a nominal expiry of now plus webSessionLifetimeSeconds, in the same
    // decimal-seconds form as a token expiry.
    KeychainHelper::save(DefaultsStore::formatDecimal(nowSeconds() + webSessionLifetimeSeconds), tokenExpiryKey);

    qCInfo(lcCanvasAuth).noquote() << "   Cookies in the shared cookie jar:" << canvasCookiesInJar().size();
    qCInfo(lcCanvasAuth).noquote() << "   Verifying session via" << profilePath << "...";

    // Raising the generation makes any earlier login or restore check that is still awaiting drop
    // its outcome. Clearing the pending recheck stops recheckIfPending from checking the old
    // session.
    ++m_generation;
    m_recheckPending = false;
    // The coroutine is started and not awaited. Its result reaches listeners through
    // loginFinished.
    runLogin(token);
}

QCoro::Task<void> CanvasAuthManager::runLogin(QString token)
{
    // The check goes by cookies, and any stored token travels only as the CSRF header that
    // checkProfile adds.
    Q_UNUSED(token);
    QPointer<CanvasAuthManager> self(this);
    const quint64 generation = m_generation;
    const ProfileCheck outcome = co_await checkProfile(false);
    // `self` guards against the manager being destroyed during the await. The generation catches a
    // logout or a newer sign-in.
    if (!self || generation != m_generation)
        co_return; // a sign-out or a newer sign-in came first

    const bool succeeded = outcome == ProfileCheck::Verified;
    if (succeeded) {
        setIsAuthenticated(true);
        setErrorMessage(std::nullopt);
        qCInfo(lcCanvasAuth).noquote() << "✅ [Auth] Session login OK — user:"
                                       << (m_currentUser ? m_currentUser->name : QString());
        AuthService::shared().trackEvent(QStringLiteral("canvas_connected"),
                                         QVariantMap{{QStringLiteral("method"), QStringLiteral("cookie")}});
    } else {
        // On failure the mode, token and cookie archive are removed, so the next launch shows the
        // login screen instead of restoring this session. Cookies in the jar are left alone.
        setIsAuthenticated(false);
        setErrorMessage(signInFailedMessage);
        qCWarning(lcCanvasAuth).noquote() << "❌ [Auth] Profile fetch failed — clearing session and returning to login";
        KeychainHelper::remove(accessTokenKey);
        KeychainHelper::remove(authModeKey);
        KeychainHelper::remove(cookieArchiveKey);
    }
    // Loading ends and loginFinished is emitted only after the state is set, so listeners see the
    // final state.
    setIsLoading(false);
    Q_EMIT loginFinished(succeeded);
}

// MARK: - Profile checks

QCoro::Task<CanvasAuthManager::ProfileCheck> CanvasAuthManager::fetchProfileWithCookies()
{
    // Both wrappers hand back checkProfile's task unchanged. Neither one applies the outcome to
    // the published state.
    return checkProfile(false);
}

QCoro::Task<CanvasAuthManager::ProfileCheck> CanvasAuthManager::fetchProfileWithToken()
{
    return checkProfile(true);
}

QCoro::Task<CanvasAuthManager::ProfileCheck> CanvasAuthManager::checkCurrentSession()
{
    // A bearer check is used only when the stored mode is not web session and a token is still
    // within its expiry margin. Otherwise the cookies are checked.
    const bool bearer = KeychainHelper::read(authModeKey) != webSessionMode && validAccessToken().has_value();
    return checkProfile(bearer);
}

// Loops until a verdict is reached. `attempts` counts the replies received, `waited` sums the
// throttle pauses, and `renewed` allows at most one token renewal per check. Verified means the
// profile decoded, Unauthorized means Canvas refused the credentials, and Failed means no verdict.
QCoro::Task<CanvasAuthManager::ProfileCheck> CanvasAuthManager::checkProfile(bool bearer)
{
    using namespace std::chrono;
    QPointer<CanvasAuthManager> self(this);
    const auto url = schoolAddress(profilePath);
    if (!url) {
        qCWarning(lcCanvasAuth).noquote() << "❌ [Auth] No usable school address for the profile check";
        co_return ProfileCheck::Failed;
    }
    // The throttle is shared per school, so this check waits alongside every other request to the
    // same school.
    const auto throttle = CanvasThrottle::forSchool(AppConfigStore::currentBaseURL());

    int attempts = 0;
    milliseconds waited{0};
    bool renewed = false;
    while (true) {
        // A fresh request is built on each pass, so a token renewed in an earlier pass is what
        // gets sent.
        QNetworkRequest request(*url);
        QString sentToken;
        if (bearer) {
            const auto token = validAccessToken();
            if (!token) {
                qCWarning(lcCanvasAuth).noquote() << "❌ [Auth] No valid access token for profile fetch";
                co_return ProfileCheck::Failed;
            }
            // Remembered so that renewExpiredToken can tell whether another request has already
            // replaced this token.
            sentToken = *token;
            request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
        } else {
            request.setRawHeader("Accept", "application/json");
            const auto stored = KeychainHelper::read(accessTokenKey);
            // In cookie mode a stored token, when it isn't the cookie-only marker, travels as the
            // CSRF header next to the cookies.
            if (stored && *stored != cookieOnlyMarker)
                request.setRawHeader("X-CSRF-Token", stored->toUtf8());
        }

        qCInfo(lcCanvasAuth).noquote() << "📡 [Auth] GET" << Log::redactUrl(*url)
                                       << (bearer ? "(Bearer token)" : "(cookie-based)");
        HttpRequestOptions options;
        options.timeout = requestTimeout;
        const HttpResponse response = co_await throttle->send(request, options);
        if (!self)
            co_return ProfileCheck::Failed;
        // Counted only after a reply, so a check that is throttled once calls retryDelay with
        // attempts = 1, asking for the pause before try 2.
        ++attempts;

        // A transport failure gives no verdict. It returns Failed with no retry, and
        // applyCheckOutcome then keeps the user signed in.
        if (response.isTransportFailure()) {
            qCWarning(lcCanvasAuth).noquote() << "❌ [Auth] Profile fetch exception:"
                                              << (response.errorString.isEmpty() ? QStringLiteral("no reply")
                                                                                 : response.errorString);
            co_return ProfileCheck::Failed;
        }
        qCInfo(lcCanvasAuth).noquote() << "📡 [Auth] Profile response:" << response.status;
        // Only a 200 reaches acceptProfile. A body that won't decode still ends as Failed, not
        // Unauthorized.
        if (response.status == 200)
            co_return acceptProfile(response.body, bearer);

        // CanvasRefusal reads the status and body to decide what the refusal means. That meaning,
        // not the status alone, chooses the branch below.
        const CanvasRefusal refusal = CanvasRefusal::read(response);
        switch (refusal.meaning) {
        case CanvasRefusal::Meaning::throttled: {
            // A busy Canvas says nothing about the session: ask again later, never sign out.
            throttle->noteThrottled(response);
            // No delay means the tries or the total wait are used up. The check then gives up with
            // no verdict.
            const auto delay = throttle->retryDelay(attempts, waited, refusal.retryAfter);
            if (!delay) {
                qCWarning(lcCanvasAuth).noquote() << "⚠️ [Auth] Canvas is still throttling the profile check — "
                                                     "the session stands";
                co_return ProfileCheck::Failed;
            }
            qCInfo(lcCanvasAuth).noquote()
                << QStringLiteral("⏳ [Auth] Canvas is throttling requests — checking again in %1 ms").arg(delay->count());
            // The pause is added before it is taken, so the next retryDelay sees every pause
            // already planned.
            waited += *delay;
            throttle->noteRetry(*delay);
            co_await CanvasThrottle::pause(*delay);
            if (!self)
                co_return ProfileCheck::Failed;
            continue;
        }
        case CanvasRefusal::Meaning::tokenExpired:
            // Renewal is tried only for a bearer check and only once. A second expiry, or an
            // expiry in cookie mode, falls through to the 401/403 test below.
            if (bearer && !renewed) {
                renewed = true;
                const Renewal renewal = co_await renewExpiredToken(sentToken);
                if (!self)
                    co_return ProfileCheck::Failed;
                // After a renewal the loop goes round again, and validAccessToken then yields the
                // new token. sessionEnded becomes Unauthorized; anything else gives no verdict.
                if (renewal == Renewal::renewed)
                    continue;
                co_return renewal == Renewal::sessionEnded ? ProfileCheck::Unauthorized : ProfileCheck::Failed;
            }
            break;
        case CanvasRefusal::Meaning::resourceRefused:
            // Canvas knows who asks but withholds the profile: no verdict on the session.
            qCWarning(lcCanvasAuth).noquote()
                << QStringLiteral("⚠️ [Auth] Profile withheld (%1) — the session stands").arg(response.status);
            co_return ProfileCheck::Failed;
        case CanvasRefusal::Meaning::sessionGone:
        case CanvasRefusal::Meaning::other:
            break;
        }

        // Reached for sessionGone, other, and an expired token that was not renewed. A throttling
        // 403 has already left through its own case above.
        if (response.status == 401 || response.status == 403) {
            qCWarning(lcCanvasAuth).noquote() << QStringLiteral("❌ [Auth] Profile unauthorized (%1) — cookies expired:")
                                                     .arg(response.status)
                                              << bodyPrefix(response.body, 100);
            co_return ProfileCheck::Unauthorized;
        }
        qCWarning(lcCanvasAuth).noquote() << QStringLiteral("❌ [Auth] Profile error (%1):").arg(response.status)
                                          << bodyPrefix(response.body, 200);
        co_return ProfileCheck::Failed;
    }
}

CanvasAuthManager::ProfileCheck CanvasAuthManager::acceptProfile(const QByteArray &body, bool bearer)
{
    // Parses without exceptions: malformed text gives a discarded value rather than a throw.
    const nlohmann::json json = nlohmann::json::parse(body.toStdString(), nullptr, false);
    if (json.is_discarded()) {
        qCWarning(lcCanvasAuth).noquote() << "❌ [Auth] Profile fetch exception: the reply is not JSON";
        return ProfileCheck::Failed;
    }
    auto user = CanvasUser::fromJson(json);
    if (!user) {
        qCWarning(lcCanvasAuth).noquote() << "❌ [Auth] Profile fetch exception: the reply is not a Canvas user";
        return ProfileCheck::Failed;
    }
    setCurrentUser(*user);
    // The profile is stored, so the next launch can show the user before its own check answers.
    rememberProfile(*user);
    // Only a cookie check clears the expired flag. A successful bearer check leaves the flag as it
    // is.
    if (!bearer)
        setSessionExpired(false);
    qCInfo(lcCanvasAuth).noquote() << "✅ [Auth] Profile loaded:" << user->name;
    return ProfileCheck::Verified;
}

// MARK: - Last known profile

void CanvasAuthManager::rememberProfile(const CanvasUser &user)
{
    // Writes the keys that CanvasUser::fromJson reads, so restoreRememberedProfile can decode the
    // result. "bio" is not kept.
    nlohmann::json json{{"id", user.id}, {"name", user.name.toStdString()}};
    const std::pair<const char *, const std::optional<QString> *> optionals[] = {
        {"short_name", &user.shortName}, {"sortable_name", &user.sortableName}, {"avatar_url", &user.avatarUrl},
        {"email", &user.email},          {"locale", &user.locale}};
    for (const auto &[key, value] : optionals)
        if (*value)
            json[key] = (*value)->toStdString();
    KeychainHelper::save(QString::fromStdString(json.dump()), lastProfileKey);
}

void CanvasAuthManager::restoreRememberedProfile()
{
    // Never replaces a user that is already set, such as one a check has just fetched.
    if (m_currentUser)
        return;
    const auto text = KeychainHelper::read(lastProfileKey);
    if (!text)
        return;
    const nlohmann::json json = nlohmann::json::parse(text->toStdString(), nullptr, false);
    // The outer optional is empty when the text is not JSON. The inner expected holds an error
    // when the JSON is not a user. Either case leaves the current user unset.
    auto user = json.is_discarded() ? std::nullopt : std::optional(CanvasUser::fromJson(json));
    if (user && *user)
        setCurrentUser(**user);
}

// MARK: - Restore

void CanvasAuthManager::restoreSession()
{
    // Under UI testing no stored session is restored, so every run starts at the login screen.
    if (LaunchFlags::isUITesting()) {
        qCInfo(lcCanvasAuth).noquote() << "ℹ️ [Auth] --uitesting: skipping stored session restore";
        return;
    }
    const auto mode = KeychainHelper::read(authModeKey);
    if (!mode) {
        qCInfo(lcCanvasAuth).noquote() << "ℹ️ [Auth] No stored auth mode — showing login screen";
        return;
    }
    const bool hasToken = KeychainHelper::read(accessTokenKey).has_value();

    // A web session is trusted at once when the archive restored any cookies or the jar already
    // holds Canvas cookies. The profile check then runs in the background and can still sign the
    // user out.
    if (*mode == webSessionMode) {
        qCInfo(lcCanvasAuth).noquote() << "🍪 [Auth] Stored mode = webSession, restoring cookies...";
        const bool restored = restoreCookies();
        if (restored || !canvasCookiesInJar().isEmpty()) {
            qCInfo(lcCanvasAuth).noquote() << "🔑 [Auth] Session cookies present — auto-logging in";
            restoreRememberedProfile();
            setIsAuthenticated(true);
            runRestoreCheck(false, false, true);
        } else if (hasToken) {
            qCInfo(lcCanvasAuth).noquote() << "⚠️ [Auth] No cookies, but has token — attempting session restore";
            restoreRememberedProfile();
            setIsAuthenticated(true);
            // With only a token left, the check still goes by cookies (tokenMode false), and its
            // failure is not logged as expired cookies.
            runRestoreCheck(false, false, false);
        } else {
            qCInfo(lcCanvasAuth).noquote() << "⚠️ [Auth] No cookies and no token — session expired";
            // With neither cookies nor a token, the user stays signed out and sees the
            // expired-session banner.
            setSessionExpired(true);
        }
        return;
    }

    if (hasToken) {
        qCInfo(lcCanvasAuth).noquote() << QStringLiteral("🔑 [Auth] Stored mode = %1 — auto-logging in").arg(*mode);
        restoreRememberedProfile();
        setIsAuthenticated(true);
        // Other modes need a stored token. OAuth mode refreshes it before the token check.
        runRestoreCheck(true, *mode == oauthMode, false);
    } else {
        qCInfo(lcCanvasAuth).noquote() << "ℹ️ [Auth] No stored credentials — showing login screen";
    }
}

QCoro::Task<void> CanvasAuthManager::runRestoreCheck(bool tokenMode, bool refreshFirst, bool logFailure)
{
    QPointer<CanvasAuthManager> self(this);
    // The generation is captured before the refresh, so a logout or new sign-in during either
    // await drops this outcome.
    const quint64 generation = m_generation;
    if (refreshFirst) {
        (void)co_await refreshAccessToken(); // a failed refresh leaves the stored token to the check
        // Only destruction is checked here. The generation is compared once, after the profile
        // check.
        if (!self)
            co_return;
    }
    const ProfileCheck outcome = co_await checkProfile(tokenMode);
    if (!self || generation != m_generation)
        co_return;
    // In token mode only `currentUser` shows the outcome.
    if (!tokenMode) {
        // Cleared only on a cookie check's outcome, right before applyCheckOutcome.
        m_recheckTokenMode = false;
        applyCheckOutcome(outcome, logFailure);
    }
    // Emitted in both modes, after any state change, as long as the generation still matches.
    Q_EMIT sessionCheckFinished(outcome);
}

void CanvasAuthManager::applyCheckOutcome(ProfileCheck outcome, bool logFailure)
{
    switch (outcome) {
    case ProfileCheck::Verified:
        // A verified session needs no further check.
        m_recheckPending = false;
        break;
    case ProfileCheck::Unauthorized:
        m_recheckPending = false;
        // `logFailure` only chooses the log line. The state change happens either way.
        if (logFailure)
            qCWarning(lcCanvasAuth).noquote() << "⚠️ [Auth] Cookies restored but profile failed — marking expired";
        // The root gate leaves the main window first; the sign-in screen then shows the banner.
        setIsAuthenticated(false);
        setSessionExpired(true);
        break;
    case ProfileCheck::Failed:
        // Offline or a server fault says nothing about the session: stay signed in, ask again.
        m_recheckPending = true;
        qCWarning(lcCanvasAuth).noquote() << "⚠️ [Auth] Profile check inconclusive — staying signed in, will check again";
        break;
    }
}

QCoro::Task<CanvasAuthManager::ProfileCheck> CanvasAuthManager::recheckIfPending()
{
    // Nothing pending, or signed out, returns Verified without a request.
    if (!m_recheckPending || !m_isAuthenticated)
        co_return ProfileCheck::Verified;
    QPointer<CanvasAuthManager> self(this);
    // Cleared before the await, so a second caller in the meantime returns at once instead of
    // starting another check.
    m_recheckPending = false;
    const quint64 generation = m_generation;
    // Always a cookie check, whatever the stored mode.
    const ProfileCheck outcome = co_await checkProfile(false);
    if (!self)
        co_return outcome;
    // A generation change during the check still returns the outcome to the caller, but the
    // published state is left alone.
    if (generation == m_generation) {
        applyCheckOutcome(outcome, true);
        Q_EMIT sessionCheckFinished(outcome);
    }
    co_return outcome;
}

// MARK: - Cookies

void CanvasAuthManager::archiveCookies()
{
    const QList<QNetworkCookie> cookies = canvasCookiesInJar();
    // An empty jar never overwrites an archive that is already stored.
    if (cookies.isEmpty())
        return;
    const CookieArchive::Encoded archive = CookieArchive::encode(cookies);
    // Skips the write when the encoded archive equals the stored one, so a cookie change that
    // alters nothing costs no keychain write.
    if (KeychainHelper::read(cookieArchiveKey) == archive.text)
        return;
    KeychainHelper::save(archive.text, cookieArchiveKey);
    qCInfo(lcCanvasAuth).noquote() << QStringLiteral("💾 [Auth] Archived %1 cookies (%2 bytes)")
                                          .arg(cookies.size())
                                          .arg(archive.jsonBytes);
}

bool CanvasAuthManager::restoreCookies()
{
    const auto text = KeychainHelper::read(cookieArchiveKey);
    if (!text)
        return false;
    // An unreadable archive is kept in the keychain. It is only reported, and the restore then
    // falls back to the jar or a token.
    const auto decoded = CookieArchive::decode(*text);
    if (!decoded) {
        qCWarning(lcCanvasAuth).noquote() << "⚠️ [Auth] The stored cookie archive is unreadable";
        return false;
    }
    SessionCookieJar &jar = NetworkSession::shared().cookieJar();
    int restored = 0;
    for (const QNetworkCookie &cookie : decoded->cookies) {
        jar.insertCookie(cookie); // replaces one with the same name, domain and path
        ++restored;
    }
    qCInfo(lcCanvasAuth).noquote() << QStringLiteral("🍪 [Auth] Restored %1 cookies").arg(restored);
    // False also when the archive decoded to no cookies, so restoreSession then looks at the jar
    // and the token.
    return restored > 0;
}

void CanvasAuthManager::deleteCanvasCookies()
{
    SessionCookieJar &jar = NetworkSession::shared().cookieJar();
    // Only cookies that CanvasCookies::filter keeps are deleted. Other cookies in the shared jar
    // stay.
    for (const QNetworkCookie &cookie : CanvasCookies::filter(jar.allCookies()))
        jar.deleteCookie(cookie);
}

void CanvasAuthManager::watchCookieJar()
{
    SessionCookieJar *jar = &NetworkSession::shared().cookieJar();
    // Calling this again for the same jar does nothing. For a different jar, the old connection is
    // cut first, so no jar signals twice.
    if (m_watchedJar == jar)
        return;
    if (m_watchedJar)
        disconnect(m_watchedJar, nullptr, this, nullptr);
    m_watchedJar = jar;
    connect(jar, &SessionCookieJar::cookiesChanged, this, &CanvasAuthManager::cookiesChangedInJar);
}

void CanvasAuthManager::cookiesChangedInJar()
{
    // Canvas re-issues its session cookie during use; the archive follows so that the newest
    // cookies come back at the next launch. Only a signed-in web session is archived.
    if (!m_isAuthenticated || m_isLoading)
        return;
    // Token and OAuth modes keep no cookie archive.
    if (KeychainHelper::read(authModeKey) != webSessionMode)
        return;
    archiveCookies();
}

// MARK: - Sign-out

void CanvasAuthManager::logout()
{
    qCInfo(lcCanvasAuth).noquote() << "👋 [Auth] Logging out — clearing all stored credentials";
    // Raising the generation makes every check still in flight drop its outcome. Clearing the
    // pending flag stops recheckIfPending.
    ++m_generation;
    m_recheckPending = false;
    // Removes every stored entry, including the refresh token and the last profile, so the next
    // launch restores nothing.
    for (const QString &entry :
         {accessTokenKey, refreshTokenKey, tokenExpiryKey, authModeKey, cookieArchiveKey, lastProfileKey})
        KeychainHelper::remove(entry);
    deleteCanvasCookies();
    // Clearing web data is left to whoever handles this signal. noteWebDataCleared only logs that
    // it happened.
    Q_EMIT webDataClearRequested();
    NotificationCenter::shared().post(NotificationCenter::canvasDidSignOut);
    // Published state changes last, after the credentials and cookies are gone.
    setIsAuthenticated(false);
    setCurrentUser(std::nullopt);
}

void CanvasAuthManager::noteWebDataCleared()
{
    qCInfo(lcCanvasAuth).noquote() << "🧹 [Auth] Web data cleared";
}

void CanvasAuthManager::clearStaleSession()
{
    qCInfo(lcCanvasAuth).noquote() << "🧹 [Auth] Clearing stale session data before new login";
    // Only Canvas cookies go. The keychain entries stay, for the new login to overwrite.
    deleteCanvasCookies();
    setErrorMessage(std::nullopt);
    setSessionExpired(false);
}

void CanvasAuthManager::reportSessionExpired()
{
    qCWarning(lcCanvasAuth).noquote() << "⚠️ [Auth] Canvas refused the session during use — asking for a new sign-in";
    // Only the banner flag is set. isAuthenticated is left unchanged here, unlike an Unauthorized
    // check.
    setSessionExpired(true);
}

// MARK: - Token mode

std::optional<QString> CanvasAuthManager::validAccessToken() const
{
    // Judged against the current wall clock.
    return validAccessToken(nowSeconds());
}

std::optional<QString> CanvasAuthManager::validAccessToken(double nowSecondsSince1970) const
{
    const auto token = KeychainHelper::read(accessTokenKey);
    if (!token)
        return std::nullopt;
    // A token without a readable expiry counts as invalid.
    const auto expiryText = KeychainHelper::read(tokenExpiryKey);
    if (!expiryText)
        return std::nullopt;
    const auto expiry = DefaultsStore::parseDecimal(*expiryText);
    if (!expiry)
        return std::nullopt;
    // Valid only strictly before expiry minus the margin. For example, with an expiry of 5000 s
    // and a margin of 300 s, a token is valid at 4699 and invalid at 4700.
    if (nowSecondsSince1970 < *expiry - expiryMarginSeconds)
        return token;
    return std::nullopt;
}

QCoro::Task<std::expected<void, CanvasAuthFailure>> CanvasAuthManager::refreshAccessToken()
{
    // No stored refresh token fails before any request is made.
    const auto refreshToken = KeychainHelper::read(refreshTokenKey);
    if (!refreshToken)
        co_return std::unexpected(CanvasAuthFailure{CanvasAuthError::noRefreshToken});
    qCInfo(lcCanvasAuth).noquote() << "🔄 [Auth] Refreshing access token...";

    const auto url = schoolAddress(tokenPath);
    // No usable address fails with tokenRefreshFailed and no HTTP status. renewExpiredToken
    // therefore reports the renewal as unavailable, not the session as ended.
    if (!url)
        co_return std::unexpected(CanvasAuthFailure{CanvasAuthError::tokenRefreshFailed});
    QNetworkRequest request(*url);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    HttpRequestOptions options;
    options.method = "POST";
    options.timeout = requestTimeout;
    options.body = formEncode({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                               {QStringLiteral("client_id"), clientID},
                               {QStringLiteral("client_secret"), clientSecret},
                               {QStringLiteral("refresh_token"), *refreshToken}});

    QPointer<CanvasAuthManager> self(this);
    // Sent through the shared network session directly, not through the school's throttle.
    const HttpResponse response = co_await NetworkSession::shared().send(request, options);
    if (response.isTransportFailure())
        co_return std::unexpected(CanvasAuthFailure{CanvasAuthTransportFailure{response.errorString}});
    // A non-200 reply keeps its status, and renewExpiredToken uses that status to tell a refusal
    // (400, 401) from a passing fault.
    if (response.status != 200)
        co_return std::unexpected(CanvasAuthFailure{CanvasAuthError::tokenRefreshFailed, response.status});
    const nlohmann::json json = nlohmann::json::parse(response.body.toStdString(), nullptr, false);
    if (json.is_discarded())
        co_return std::unexpected(CanvasAuthFailure{CanvasAuthDecodeFailure{QStringLiteral("The token reply is not JSON.")}});
    const auto reply = CanvasTokenResponse::fromJson(json);
    if (!reply)
        co_return std::unexpected(
            CanvasAuthFailure{CanvasAuthDecodeFailure{QStringLiteral("The token reply is not a token response.")}});
    // If the manager is gone, the decoded tokens are not saved.
    if (!self)
        co_return std::unexpected(CanvasAuthFailure{CanvasAuthError::tokenRefreshFailed});
    saveTokens(*reply);
    qCInfo(lcCanvasAuth).noquote() << "✅ [Auth] Token refreshed";
    co_return {};
}

QCoro::Task<CanvasAuthManager::Renewal> CanvasAuthManager::renewExpiredToken(QString sentToken)
{
    // Returns renewed when there is a token to retry with, sessionEnded when Canvas refused the
    // refresh token, and unavailable otherwise.
    QPointer<CanvasAuthManager> self(this);
    // Another request renewed it since this one was sent: just use the new token.
    if (!sentToken.isEmpty()) {
        // Applies only when a valid stored token now differs from the one that was refused.
        if (const auto current = validAccessToken(); current && *current != sentToken)
            co_return Renewal::renewed;
    }
    // Only one refresh runs at a time. Later callers poll every 20 ms until it ends and then share
    // its outcome through m_lastRenewal.
    if (m_renewing) {
        while (self && self->m_renewing)
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        co_return self ? self->m_lastRenewal : Renewal::unavailable;
    }
    // The refresh token Canvas refused is not offered again.
    const auto refreshToken = KeychainHelper::read(refreshTokenKey);
    // A refresh token Canvas has already refused ends the session at once. The endpoint is not
    // asked again until a new refresh token is stored.
    if (m_refusedRefreshToken && refreshToken == m_refusedRefreshToken)
        co_return Renewal::sessionEnded;

    // The flag is set before the await, which is what makes concurrent callers wait instead of
    // refreshing too.
    m_renewing = true;
    const auto refreshed = co_await refreshAccessToken();
    if (!self)
        co_return Renewal::unavailable;
    Renewal outcome = Renewal::renewed;
    if (!refreshed) {
        const CanvasAuthError *error = refreshed.error().authError();
        // Only the token endpoint's refusal ends the session: no refresh token, or one it no
        // longer knows (400 invalid_grant, 401 invalid_client). Offline, throttled or unwell is
        // not an answer.
        const bool refused = error
            && (*error == CanvasAuthError::noRefreshToken
                || (*error == CanvasAuthError::tokenRefreshFailed
                    && (refreshed.error().httpStatus == 400 || refreshed.error().httpStatus == 401)));
        // A missing refresh token, or a 400 or 401 from the token endpoint, ends the session. A
        // transport fault, a decode failure, another status or no usable address leaves it open.
        outcome = refused ? Renewal::sessionEnded : Renewal::unavailable;
        if (refused) {
            // A missing token is stored as an empty string. This makes m_refusedRefreshToken
            // engaged, and so a later call that still finds no refresh token returns sessionEnded
            // at once.
            m_refusedRefreshToken = refreshToken.value_or(QString());
            qCWarning(lcCanvasAuth).noquote() << "❌ [Auth] Canvas refused to renew the access token — the session has ended";
            reportSessionExpired();
        } else {
            qCWarning(lcCanvasAuth).noquote() << "⚠️ [Auth] The access token could not be renewed just now:"
                                              << refreshed.error().message();
        }
    }
    // The outcome is published before the flag drops, so waiters that see the flag cleared read
    // this renewal's outcome.
    m_lastRenewal = outcome;
    m_renewing = false;
    co_return outcome;
}

void CanvasAuthManager::saveTokens(const CanvasTokenResponse &reply)
{
    // The token pair in one write: a kill between two writes would keep a new access token with
    // a refresh token Canvas has already replaced.
    std::map<QString, QString> tokens{{accessTokenKey, reply.accessToken}};
    // A reply without a refresh token leaves the stored refresh token as it was.
    if (reply.refreshToken)
        tokens.emplace(refreshTokenKey, *reply.refreshToken);
    KeychainHelper::saveSecrets(tokens);
    // The expiry is written separately, after the tokens. For example, expires_in 3600 at
    // 1,000,000 s stores 1,003,600.
    const double lifetime = reply.expiresIn ? static_cast<double>(*reply.expiresIn) : defaultTokenLifetimeSeconds;
    KeychainHelper::save(DefaultsStore::formatDecimal(nowSeconds() + lifetime), tokenExpiryKey);
}
