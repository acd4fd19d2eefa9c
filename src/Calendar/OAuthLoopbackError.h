// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Why a loopback sign-in ended without an authorization code.
struct OAuthLoopbackError
{
    enum class Kind {
        NoCode,     // the redirect carried Google's error (`detail`) or neither an error nor a code
        Cancelled,  // the student ended the sign-in
        BindFailed, // the listener could not start
        TimedOut,   // the browser never came back
    };

    Kind kind = Kind::NoCode;
    // Google's "error" value as it came ("access_denied", …); empty when the redirect had none.
    QString detail;
    // Google's "error_description", when it sent one.
    QString providerDescription;

    static OAuthLoopbackError noCode(QString detail, QString providerDescription = {})
    {
        return {Kind::NoCode, std::move(detail), std::move(providerDescription)};
    }
    static OAuthLoopbackError cancelled() { return {Kind::Cancelled, {}, {}}; }
    static OAuthLoopbackError bindFailed() { return {Kind::BindFailed, {}, {}}; }
    static OAuthLoopbackError timedOut() { return {Kind::TimedOut, {}, {}}; }

    // What happened and what to do, in sentences: one per error Google can send back to the
    // redirect (RFC 6749 §4.1.2.1), with Google's own description when it sent one; never its code
    // alone. Also the text of the browser's page. "Authentication cancelled." and "Failed to start
    // OAuth callback server." for the other two.
    QString description() const;
};
