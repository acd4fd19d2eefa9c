// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/CalendarDate.h"

#include <cctype>
#include <cstdio>

namespace demoschool {

std::optional<CalendarDate> CalendarDate::parse(const std::string &text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
    const int y = std::stoi(text.substr(0, 4));
    const unsigned m = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
    const unsigned d = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
    const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
    if (!ymd.ok())
        return std::nullopt;
    return CalendarDate(std::chrono::sys_days(ymd));
}

CalendarDate CalendarDate::todayUtc()
{
    return CalendarDate(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
}

int CalendarDate::year() const
{
    return static_cast<int>(std::chrono::year_month_day(m_day).year());
}

std::string CalendarDate::isoDate() const
{
    const std::chrono::year_month_day ymd(m_day);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buffer;
}

std::string CalendarDate::timestamp(int hour, int minute, int second) const
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "T%02d:%02d:%02dZ", hour, minute, second);
    return isoDate() + buffer;
}

} // namespace demoschool
