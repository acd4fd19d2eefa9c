// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Backend/AccountScreenModel.h"

#include "Backend/AuthService.h"
#include "Platform/Graphemes.h"

namespace AccountScreenModel {

bool looksLikeEmail(const QString &email)
{
    // Neither position nor count is checked: "a.b@" passes, while "a@b" fails for lack of a dot.
    return email.contains(QLatin1Char('@')) && email.contains(QLatin1Char('.'));
}

bool isPasswordLongEnough(const QString &password)
{
    // Counted in graphemes, so seven letters plus one emoji made of several code points reach the
    // minimum of eight.
    return Graphemes::count(password) >= minimumPasswordLength;
}

bool isCodeComplete(const QString &code)
{
    return Graphemes::count(code) == codeLength;
}

void clearErrorMessage(AuthService &auth)
{
    auth.setErrorMessage(std::nullopt);
}

void leaveEmailVerification(AuthService &auth)
{
    auth.setNeedsEmailVerification(false);
    auth.setPendingVerificationEmail(std::nullopt);
    auth.setErrorMessage(std::nullopt);
}

} // namespace AccountScreenModel
