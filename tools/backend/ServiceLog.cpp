// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "backend/ServiceLog.h"

#include <iostream>
#include <mutex>

namespace backend::log {

void line(std::string_view text)
{
    // One mutex for all callers keeps lines from several threads whole, and each is flushed at
    // once.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cerr << text << '\n';
    std::cerr.flush();
}

std::string maskEmail(std::string_view email)
{
    const auto at = email.find('@');
    // No '@', or '@' first, gives only "***".
    if (at == std::string_view::npos || at == 0)
        return "***";
    return std::string(1, email[0]) + "***" + std::string(email.substr(at));
}

} // namespace backend::log
