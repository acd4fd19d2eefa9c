// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Backend/AuthService.h"
#include "support/HangTimeout.h"

#include <chrono>
#include <memory>

// Makes the shared account service fresh for a test against the backend stand-in: nothing
// restored, no browser opened, and a hang's limit on its requests. The app's 30 s are not what
// such a test checks, and busy cores can outlast them (registering on two cores under load did).
inline void useStandInAccountService()
{
    AuthService::Options options;
    options.restoreAtCreation = false;
    options.openBrowser = [](const QUrl &) {};
    options.requestTimeout = std::chrono::milliseconds(hangTimeoutMs);
    AuthService::setSharedForTesting(std::make_unique<AuthService>(options));
}
