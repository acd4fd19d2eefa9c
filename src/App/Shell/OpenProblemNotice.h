// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/OpenProblem.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The shared OpenProblem for QML: what the desktop could not open for a link, the Help menu or
// the settings' support buttons. The main window shows it.
class OpenProblemNotice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QObject *problem READ problem CONSTANT)
public:
    using QObject::QObject;
    QObject *problem() const { return &OpenProblem::shared(); }
};
