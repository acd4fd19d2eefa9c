// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Notes, for the account screen's opening mode, that an account has been signed in on this
// machine: also when the session was restored at launch and the account screen never showed.
class AccountHistory : public QObject
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit AccountHistory(QObject *parent = nullptr);
};
