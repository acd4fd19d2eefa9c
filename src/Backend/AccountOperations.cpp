// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The account operations: each sends one request and publishes its outcome in the service's
// properties; none fails towards its caller.
#include "Backend/AuthService.h"

#include "Backend/AuthServiceLog.h"

#include <QJsonObject>

#include <nlohmann/json.hpp>

namespace {

// The text published for a failure: the backend's own words when it answered (or the cause when
// the answer could not be saved), else the operation's fixed sentence.
QString failureText(const AuthError &error, const QString &fixedSentence)
{
    // Only errors shown as is skip the crash reporter and the log; the banner carries their
    // message and nothing else records them.
    if (error.isShownAsIs())
        return error.message;
    // Every other failure is reported and logged with its cause before the fixed sentence replaces
    // it, so the cause is kept even though the student never sees it.
    AuthService::reportToCrashReporter(error.message);
    qCWarning(lcAuthService).noquote() << "❌ [AuthService] Request did not reach the backend:" << error.message;
    return fixedSentence;
}

} // namespace

QCoro::Task<void> AuthService::registerAccount(QString email, QString password, std::optional<QString> name)
{
    // The coroutine can outlive the service across the network wait; this guard is checked after
    // the wait so no setter runs on a destroyed object.
    QPointer<AuthService> self(this);
    // Loading is raised and the old banner cleared before sending, so no stale message stays on
    // screen while the request is in flight.
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    // An absent or empty name leaves the field out of the body rather than sending an empty
    // string; a name of spaces is not empty and is sent.
    if (name && !name->isEmpty())
        body.insert(QStringLiteral("name"), *name);
    const auto reply = co_await postJSON(QStringLiteral("/auth/register"), body);
    if (!self)
        co_return;
    const QString fixedSentence = QStringLiteral("Registration failed. Please try again.");
    // A failed request goes through failureText; a successful one is then read to decide whether
    // the account awaits verification.
    if (!reply) {
        setErrorMessage(failureText(reply.error(), fixedSentence));
    } else {
        // Parsed with exceptions disabled, so malformed JSON yields a discarded value instead of
        // throwing out of the coroutine.
        const auto parsed = nlohmann::json::parse(reply->body.toStdString(), nullptr, false);
        if (parsed.is_discarded()) {
            // An unreadable reply is treated as a failure: it is reported and logged, and the
            // banner shows only the fixed sentence.
            AuthService::reportToCrashReporter(QStringLiteral("Unreadable registration reply"));
            qCWarning(lcAuthService).noquote() << "❌ [AuthService] Unreadable registration reply";
            setErrorMessage(fixedSentence);
        } else {
            // A reply that parses but is not an object becomes an empty object, so for a body such
            // as [1,2] both lookups below find nothing.
            const nlohmann::json object = parsed.is_object() ? parsed : nlohmann::json::object();
            const auto message = object.find("message");
            // The match is case sensitive: a message "Verification code sent" counts,
            // "verification code sent" does not.
            const bool mentionsVerification = message != object.end() && message->is_string()
                && message->get<std::string>().find("Verification") != std::string::npos;
            // An "email" key of any value, or a matching message, moves the screen into
            // verification for the address as typed; a reply with neither sets no flag and no
            // banner, and only loading drops.
            if (object.contains("email") || mentionsVerification) {
                setNeedsEmailVerification(true);
                setPendingVerificationEmail(email);
            }
        }
    }
    setIsLoading(false);
}

QCoro::Task<void> AuthService::verifyEmail(QString email, QString code)
{
    QPointer<AuthService> self(this);
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    const QJsonObject request{{QStringLiteral("email"), email}, {QStringLiteral("code"), code}};
    const auto reply = co_await postJSON(QStringLiteral("/auth/verify-email"), request);
    if (!self)
        co_return;
    // A transport failure is wrapped into the same result type as the judged body, so one branch
    // handles both kinds of failure.
    const auto outcome = reply ? handleAuthResponse(reply->body) : AuthResult<void>(std::unexpected(reply.error()));
    if (outcome) {
        setNeedsEmailVerification(false);
        setPendingVerificationEmail(std::nullopt);
        // The account_created event is tracked here, after verification succeeds, not when
        // registration is sent.
        trackEvent(QStringLiteral("account_created"));
    } else {
        setErrorMessage(failureText(outcome.error(), QStringLiteral("Verification failed. Please try again.")));
    }
    setIsLoading(false);
}

QCoro::Task<void> AuthService::resendVerification(QString email)
{
    QPointer<AuthService> self(this);
    // Resending leaves isLoading alone, so the form stays usable while it runs; only a failure
    // writes the banner.
    setErrorMessage(std::nullopt);
    const QJsonObject request{{QStringLiteral("email"), email}};
    const auto reply = co_await postJSON(QStringLiteral("/auth/resend-verification"), request);
    if (!self)
        co_return;
    if (!reply)
        setErrorMessage(failureText(reply.error(), QStringLiteral("Failed to resend code.")));
}

QCoro::Task<void> AuthService::login(QString email, QString password)
{
    QPointer<AuthService> self(this);
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    const QJsonObject request{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    const auto reply = co_await postJSON(QStringLiteral("/auth/login"), request);
    if (!self)
        co_return;
    const auto outcome = reply ? handleAuthResponse(reply->body) : AuthResult<void>(std::unexpected(reply.error()));
    if (!outcome) {
        const AuthError &error = outcome.error();
        // Only a server error with the code email_not_verified sends the screen back to
        // verification for this address; the banner still shows the failure text.
        if (error.isServer() && error.code == QStringLiteral("email_not_verified")) {
            setNeedsEmailVerification(true);
            setPendingVerificationEmail(email);
        }
        setErrorMessage(failureText(error, QStringLiteral("Login failed. Please try again.")));
    }
    setIsLoading(false);
}

QCoro::Task<void> AuthService::forgotPassword(QString email)
{
    QPointer<AuthService> self(this);
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    const QJsonObject request{{QStringLiteral("email"), email}};
    const auto reply = co_await postJSON(QStringLiteral("/auth/forgot-password"), request);
    if (!self)
        co_return;
    // Success publishes nothing of its own: the caller sees only isLoading fall with no banner
    // set.
    if (!reply)
        setErrorMessage(failureText(reply.error(), QStringLiteral("Request failed. Please try again.")));
    setIsLoading(false);
}

QCoro::Task<void> AuthService::resetPassword(QString email, QString code, QString newPassword)
{
    QPointer<AuthService> self(this);
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    const QJsonObject request{{QStringLiteral("email"), email},
                                          {QStringLiteral("code"), code},
                                          {QStringLiteral("newPassword"), newPassword}};
    const auto reply = co_await postJSON(QStringLiteral("/auth/reset-password"), request);
    if (!self)
        co_return;
    if (!reply)
        setErrorMessage(failureText(reply.error(), QStringLiteral("Reset failed. Please try again.")));
    setIsLoading(false);
}

QCoro::Task<bool> AuthService::deleteAccount()
{
    QPointer<AuthService> self(this);
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    // Like every authorised call, deletion goes out with a token that is still valid.
    const auto token = co_await getValidToken();
    // Deletion waits twice, for the token and then for the request, so the guard is checked after
    // each wait.
    if (!self)
        co_return false;
    const auto reply = co_await send(QStringLiteral("/auth/account"), "DELETE", {}, token);
    if (!self)
        co_return false;
    // On failure signOut is not called, loading is lowered here because this path returns early,
    // and false tells the caller nothing was deleted.
    if (!reply) {
        setErrorMessage(failureText(reply.error(), QStringLiteral("Failed to delete account. Please try again.")));
        setIsLoading(false);
        co_return false;
    }
    // The local session is cleared only after the backend has confirmed the deletion.
    signOut();
    setIsLoading(false);
    co_return true;
}
