// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/OAuthLoopbackError.h"

#include "Calendar/GoogleCalendarError.h"
#include "Platform/PlainLine.h"

namespace {

// Google's texts arrive in the redirect's address: one line, and not a page long.
constexpr qsizetype providerTextCharacters = 200;

// Only the invalid_request and invalid_scope advice ends with this sentence, after "Try again. ".
const QString checkTheClient = QStringLiteral(
    "If it happens again, check the Google client Vemparisto is set up with (VEMPARISTO_GOOGLE_CLIENT_ID).");

// The two halves of a NoCode description; description() puts Google's own quotation between them.
struct Sentences
{
    QString happened;
    QString toDo;
};

// Codes are compared exactly and case-sensitively, and several codes share one pair. For example,
// "access_denied" gives "You did not allow Vemparisto to use your Google account." and "To go on,
// sign in again and allow access.".
Sentences sentencesFor(const QString &code)
{
    if (code == QStringLiteral("access_denied"))
        return {QStringLiteral("You did not allow Vemparisto to use your Google account."),
                QStringLiteral("To go on, sign in again and allow access.")};
    if (code == QStringLiteral("server_error"))
        return {QStringLiteral("Google could not finish the sign-in."), QStringLiteral("Try again.")};
    if (code == QStringLiteral("temporarily_unavailable"))
        return {QStringLiteral("Google's sign-in is too busy at the moment."),
                QStringLiteral("Try again in a few minutes.")};
    if (code == QStringLiteral("invalid_request"))
        return {QStringLiteral("Google did not accept Vemparisto's sign-in request."),
                QStringLiteral("Try again. ") + checkTheClient};
    if (code == QStringLiteral("unauthorized_client"))
        return {QStringLiteral("Google does not let Vemparisto's Google client sign in this way."),
                QStringLiteral("Check that VEMPARISTO_GOOGLE_CLIENT_ID names a client for desktop apps.")};
    if (code == QStringLiteral("unsupported_response_type"))
        return {QStringLiteral("Google does not offer the kind of sign-in Vemparisto asked for."),
                QStringLiteral("Check that VEMPARISTO_GOOGLE_CLIENT_ID names a client for desktop apps.")};
    if (code == QStringLiteral("invalid_scope"))
        return {QStringLiteral("Google did not accept the access Vemparisto asked for."),
                QStringLiteral("Try again. ") + checkTheClient};
    // These four codes all mean the browser steps were not finished, so they share one pair.
    if (code == QStringLiteral("login_required") || code == QStringLiteral("consent_required")
        || code == QStringLiteral("interaction_required") || code == QStringLiteral("account_selection_required"))
        return {QStringLiteral("Google needs you to finish signing in in the browser."),
                QStringLiteral("Sign in again and go through every step Google shows.")};
    if (code == QStringLiteral("admin_policy_enforced") || code == QStringLiteral("org_internal"))
        return {QStringLiteral("Whoever runs your Google account (your school, for one) does not let it be used with "
                               "Vemparisto."),
                QStringLiteral("Sign in with another Google account, or ask them to allow Vemparisto.")};
    // The empty code comes from a redirect with neither "error" nor "code", which the server
    // reports as noCode({}). It is tested after the known codes and before the fallback.
    if (code.isEmpty())
        return {QStringLiteral("Google's answer reached Vemparisto without a sign-in code."), QStringLiteral("Try again.")};
    // A code this list does not know: its name would tell the student nothing.
    return {QStringLiteral("Google stopped the sign-in."), QStringLiteral("Try again.")};
}

// Google's description as a quotation in a sentence: no full stop after one that ends its own.
QString googleSaid(const QString &description)
{
    // The description is made readable and capped at 200 characters. When nothing usable comes
    // back, value_or gives empty text and nothing is quoted.
    const QString said = PlainLine::capped(GoogleCalendarError::readableText(description), providerTextCharacters)
                             .value_or(QString());
    if (said.isEmpty())
        return {};
    static const QString ends = QStringLiteral(".!?…");
    // `said` is not empty here, so back() is valid. "Access blocked" gives ` Google said: “Access
    // blocked”.`, while "Denied!" adds no full stop after the closing quote. The leading space
    // joins the quotation to the sentence before it.
    return QStringLiteral(" Google said: “%1”").arg(said) + (ends.contains(said.back()) ? QString() : QStringLiteral("."));
}

} // namespace

QString OAuthLoopbackError::description() const
{
    switch (kind) {
    case Kind::NoCode: {
        const Sentences sentences = sentencesFor(detail);
        // With no provider description, "server_error" gives "Google could not finish the sign-in.
        // Try again.".
        return sentences.happened + googleSaid(providerDescription) + QLatin1Char(' ') + sentences.toDo;
    }
    case Kind::Cancelled:
        return QStringLiteral("Authentication cancelled.");
    case Kind::BindFailed:
        return QStringLiteral("Failed to start OAuth callback server.");
    case Kind::TimedOut:
        return QStringLiteral("The sign-in was not finished in the browser in time. Try again.");
    }
    // Reached only for a value outside the four kinds; the result is empty text.
    return {};
}
