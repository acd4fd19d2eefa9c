// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Why a loopback sign-in ended without an authorization code.
struct OAuthLoopbackError
{
    enum class Kind {
        NoCode,     // the redirect carried an error or no code; `detail` says which
        Cancelled,  // the student (or a time limit) ended the sign-in
        BindFailed, // the listener could not start
    };

    Kind kind = Kind::NoCode;
    QString detail;

    static OAuthLoopbackError noCode(QString detail) { return {Kind::NoCode, std::move(detail)}; }
    static OAuthLoopbackError cancelled() { return {Kind::Cancelled, {}}; }
    static OAuthLoopbackError bindFailed() { return {Kind::BindFailed, {}}; }

    // "No authorization code received: …", "Authentication cancelled.",
    // "Failed to start OAuth callback server."
    QString description() const;
};
