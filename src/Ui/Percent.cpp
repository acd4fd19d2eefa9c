// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ui/Percent.h"

#include "Platform/NumberText.h"

Percent::Percent(QObject *parent)
    : QObject(parent)
{
}

int Percent::of(double part, double whole) const
{
    return wholePercent(part, whole);
}
