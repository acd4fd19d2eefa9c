// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Calendar/OAuthLoopbackError.h"

#include "Platform/PlainLine.h"

namespace {

// Google's texts arrive in the redirect's address: one line, and not a page long.
constexpr qsizetype providerTextCharacters = 200;

const QString checkTheClient = QStringLiteral(
    "If it happens again, check the Google client Vemparisto is set up with (VEMPARISTO_GOOGLE_CLIENT_ID).");

struct Sentences
{
    QString happened;
    QString toDo;
};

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
    if (code.isEmpty())
        return {QStringLiteral("Google's answer reached Vemparisto without a sign-in code."), QStringLiteral("Try again.")};
    const QString shown = PlainLine::capped(code, providerTextCharacters).value_or(QString());
    return {QStringLiteral("Google ended the sign-in with the error “%1”.").arg(shown), QStringLiteral("Try again.")};
}

} // namespace

QString OAuthLoopbackError::description() const
{
    switch (kind) {
    case Kind::NoCode: {
        const Sentences sentences = sentencesFor(detail);
        QString out = sentences.happened;
        if (const auto said = PlainLine::capped(providerDescription, providerTextCharacters))
            out += QStringLiteral(" Google said: “%1”.").arg(*said);
        return out + QLatin1Char(' ') + sentences.toDo;
    }
    case Kind::Cancelled:
        return QStringLiteral("Authentication cancelled.");
    case Kind::BindFailed:
        return QStringLiteral("Failed to start OAuth callback server.");
    case Kind::TimedOut:
        return QStringLiteral("The sign-in was not finished in the browser in time. Try again.");
    }
    return {};
}
