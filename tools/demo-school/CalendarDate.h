// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Calendar arithmetic for the sample data: a day, offsets from it, and Canvas's UTC timestamp text.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace demoschool {

class CalendarDate {
public:
    explicit CalendarDate(std::chrono::sys_days day) : m_day(day) {}

    // Strict "YYYY-MM-DD" (a real calendar day); nothing otherwise.
    static std::optional<CalendarDate> parse(const std::string &text);
    static CalendarDate todayUtc();

    CalendarDate plusDays(int days) const { return CalendarDate(m_day + std::chrono::days(days)); }
    int year() const;
    std::string isoDate() const;                                   // "YYYY-MM-DD"
    // "YYYY-MM-DDTHH:MM:SSZ", the form Canvas sends.
    std::string timestamp(int hour = 0, int minute = 0, int second = 0) const;

private:
    std::chrono::sys_days m_day;
};

} // namespace demoschool
