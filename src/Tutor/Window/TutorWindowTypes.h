// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtQml/qqml.h>

#include "Tutor/Session/StudySessionViewModel.h"

// The session's view model is made by the dashboard; the window's screens only name its type.
struct StudySessionViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(StudySessionViewModel)
    QML_NAMED_ELEMENT(StudySessionViewModel)
    QML_UNCREATABLE("A study session is opened by the dashboard.")
};
