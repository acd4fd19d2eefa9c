// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/RootGate.h"

RootGate::Screen RootGate::screenFor(bool accountSignedIn, bool canvasConnected)
{
    if (!accountSignedIn)
        return Screen::AccountSignIn;
    return canvasConnected ? Screen::Dashboard : Screen::CanvasSignIn;
}
