// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Stands in for the mail server: each message goes to the log and to one owner-only file per
// address in the outbox folder, which holds the latest message for that address.
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace backend {

class Outbox
{
public:
    explicit Outbox(std::string folder);

    void sendCode(const std::string &email, const std::string &subject, const std::string &code,
                  int minutesValid);
    std::optional<std::string> lastCodeFor(const std::string &email) const;

    // The file name used for an address: its first 64 characters lower-cased, every character
    // outside [a-z0-9._@+-] (and a leading ".") as "_", then "." and the first 16 hexadecimal
    // digits of the address's SHA-256, then ".txt". Any address gets a name well under the file
    // system's 255 bytes, and two addresses never share one.
    static std::string fileNameFor(const std::string &email);

private:
    std::string m_folder;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_lastCodes;
};

} // namespace backend
