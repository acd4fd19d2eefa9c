#include "App/Shell/RootGate.h"

RootGate::Screen RootGate::screenFor(bool accountSignedIn, bool canvasConnected)
{
    if (!accountSignedIn)
        return Screen::AccountSignIn;
    return canvasConnected ? Screen::Dashboard : Screen::CanvasSignIn;
}
