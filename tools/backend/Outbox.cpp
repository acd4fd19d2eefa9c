// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "backend/Outbox.h"

#include "backend/Crypto.h"
#include "backend/ServiceLog.h"

#include <cctype>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace backend {

namespace fs = std::filesystem;

Outbox::Outbox(std::string folder)
    : m_folder(std::move(folder))
{
}

std::string Outbox::fileNameFor(const std::string &email)
{
    constexpr std::size_t readableLength = 64;
    std::string name;
    for (const char c : email.substr(0, readableLength)) {
        const auto lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool safe = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '.'
            || lower == '_' || lower == '@' || lower == '+' || lower == '-';
        name += safe ? lower : '_';
    }
    if (!name.empty() && name.front() == '.')
        name.front() = '_';
    return name + "." + crypto::sha256Hex(email).substr(0, 16) + ".txt";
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
    if (fs::create_directories(m_folder, error))
        fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::replace, error);
    const auto target = fs::path(m_folder) / fileNameFor(email);
    const auto temporary = fs::path(target).concat(".tmp");
    const std::string text = "To: " + email + "\nSubject: " + subject + "\n\nYour code is " + code + ". It expires in "
        + std::to_string(minutesValid) + " minutes.\n";
    // Owner-only from the start: the mail carries a code that signs in or resets a password.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool written = fd >= 0 && ::fchmod(fd, 0600) == 0
        && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0)
        written = ::close(fd) == 0 && written;
    if (written)
        fs::rename(temporary, target, error);
    if (!written || error) {
        fs::remove(temporary, error);
        log::line("⚠️ [Mail] Could not write to the outbox folder");
    }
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
