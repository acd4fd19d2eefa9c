// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// How the sign-in browser reads the pages it finishes: the login address it opens and whether a
// finished page is a step of the sign-in or a signed-in Canvas page.
namespace SignInPage {

enum class Kind {
    SingleSignOn, // not on the school's Canvas host: an identity provider or a redirect on the way
    SignInStep,   // on Canvas, on one of the sign-in paths
    SignedIn,     // on Canvas, anywhere else: the session can be captured
};

// The school address followed by "/login", joined as text; none when that is no valid address.
std::optional<QUrl> loginAddress(const QString &canvasURL);

// Paths that belong to the sign-in flow (matched as case-sensitive substrings).
bool isSignInPath(const QString &path);

// A page is on Canvas when its host is the school address's host.
Kind classify(const QUrl &page, const QString &canvasURL);

} // namespace SignInPage
