// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "backend/Outbox.h"

#include "backend/ServiceLog.h"

#include <cctype>
#include <filesystem>
#include <fstream>

namespace backend {

namespace fs = std::filesystem;

Outbox::Outbox(std::string folder)
    : m_folder(std::move(folder))
{
}

std::string Outbox::fileNameFor(const std::string &email)
{
    std::string name;
    for (const char c : email) {
        const auto lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool safe = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '.'
            || lower == '_' || lower == '@' || lower == '+' || lower == '-';
        name += safe ? lower : '_';
    }
    // A name made only of dots would point at the folder itself or its parent.
    if (name.empty() || name.find_first_not_of('.') == std::string::npos)
        name = "_" + name;
    return name + ".txt";
}

void Outbox::sendCode(const std::string &email, const std::string &subject, const std::string &code,
                      int minutesValid)
{
    {
        std::lock_guard lock(m_mutex);
        m_lastCodes[email] = code;
    }
    log::line("📧 [Mail] " + subject + " for " + log::maskEmail(email) + ": " + code);
    if (m_folder.empty())
        return;

    std::error_code error;
    fs::create_directories(m_folder, error);
    const auto target = fs::path(m_folder) / fileNameFor(email);
    const auto temporary = fs::path(target).concat(".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << "To: " << email << "\nSubject: " << subject << "\n\nYour code is " << code << ". It expires in "
            << minutesValid << " minutes.\n";
        if (!out) {
            log::line("⚠️ [Mail] Could not write to the outbox folder");
            return;
        }
    }
    fs::rename(temporary, target, error);
    if (error)
        log::line("⚠️ [Mail] Could not write to the outbox folder");
}

std::optional<std::string> Outbox::lastCodeFor(const std::string &email) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_lastCodes.find(email);
    if (it == m_lastCodes.end())
        return std::nullopt;
    return it->second;
}

} // namespace backend
