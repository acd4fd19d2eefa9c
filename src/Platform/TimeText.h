// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLocale>
#include <QString>
#include <QTime>

// Times of day in the one style every screen shares: the locale's short time without seconds
// ("11:59 PM", "23:59"). Where no locale is set up (the C locale, whose short time is
// "HH:mm:ss"), the desktop's usual short time, "h:mm AP", stands in.
namespace TimeText {

// The time pattern for `locale`, in QLocale's format language.
QString timeFormat(const QLocale &locale);
QString shortTime(const QTime &time, const QLocale &locale = QLocale());

} // namespace TimeText
