// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Stands in for the mail server: each message goes to the log and to
// <outbox>/<e-mail-safe-name>.txt, which holds the latest message for that address.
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

    // The file name used for an address: lower case, every character outside [a-z0-9._@+-] as "_".
    static std::string fileNameFor(const std::string &email);

private:
    std::string m_folder;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_lastCodes;
};

} // namespace backend
