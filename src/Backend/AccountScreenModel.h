// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

class AuthService;

// Rules and account-service writes shared by the account screens. Lengths are user-perceived
// characters, so one emoji counts once; texts are judged as typed, without trimming.
namespace AccountScreenModel {

inline constexpr int minimumPasswordLength = 8;
inline constexpr int codeLength = 6;

// An "@" and a "." anywhere, in any order; nothing else is checked.
bool looksLikeEmail(const QString &email);
bool isPasswordLongEnough(const QString &password);
// Exactly six characters of any kind.
bool isCodeComplete(const QString &code);

// Removes the account service's banner text.
void clearErrorMessage(AuthService &auth);
// Leaves e-mail verification: the flag, the pending address and the message are cleared.
void leaveEmailVerification(AuthService &auth);

} // namespace AccountScreenModel
