// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

// The study tools' state, kept by the dashboard hub for the life of the main window so the
// chosen materials survive a change of tab. Empty until the study tools arrive.
class StudyToolsViewModel : public QObject
{
    Q_OBJECT
public:
    explicit StudyToolsViewModel(QObject *parent = nullptr) : QObject(parent) {}
};
