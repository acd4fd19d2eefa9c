// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/AccountHistory.h"

#include "Backend/AppAuthViewModel.h"
#include "Backend/AuthService.h"

AccountHistory::AccountHistory(QObject *parent)
    : QObject(parent)
{
    AuthService *auth = &AuthService::shared();
    const auto note = [auth] {
        if (auth->isAuthenticated())
            AppAuthViewModel::rememberSignedIn();
    };
    note();
    connect(auth, &AuthService::isAuthenticatedChanged, this, note);
}
