// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/StartNotice.h"

#include "Ui/ConfirmationTexts.h"

#include <QJSEngine>

StartNotice &StartNotice::shared()
{
    // The pointer is never deleted and has no parent, so the one notice outlives every QML engine
    // that is handed it.
    static StartNotice *notice = new StartNotice(nullptr); // lives until the process ends
    return *notice;
}

StartNotice *StartNotice::create(QQmlEngine *, QJSEngine *)
{
    StartNotice *notice = &shared();
    // Every QML engine is given this same object, and C++ ownership keeps the JavaScript garbage
    // collector from deleting it when an engine goes away.
    QJSEngine::setObjectOwnership(notice, QJSEngine::CppOwnership);
    return notice;
}

void StartNotice::report(const QString &title, const QString &message)
{
    // The notice offers one "OK" button.
    show(ConfirmationTexts::make(title, message, QStringLiteral("OK")));
}
