// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the route handlers share: configuration, stores, the signing secret and small helpers
// for the backend's JSON error shape and bearer-token checks.
#include "backend/AIProvider.h"
#include "backend/AccountStore.h"
#include "backend/LoginThrottle.h"
#include "backend/Options.h"
#include "backend/Outbox.h"
#include "backend/Sqlite.h"
#include "backend/UsageStore.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace backend {

struct ServiceContext
{
    Options options;
    std::string secret;
    Database db;
    AccountStore accounts;
    UsageStore usage;
    Outbox outbox;
    std::unique_ptr<AIProvider> provider;
    LoginThrottle loginThrottle;

    ServiceContext(Options opts, std::string signingSecret);

    std::int64_t now() const;
    std::string today() const;     // "YYYY-MM-DD", UTC
    std::string thisMonth() const; // "YYYY-MM", UTC

    // Verifies the bearer token (signature, expiry, live account, current generation); answers 401
    // itself and returns nothing when it fails.
    std::optional<UserRecord> authorize(const httplib::Request &req, httplib::Response &res);
    // A new access token and refresh token (a new family unless one is given) in the shape of the
    // authentication reply.
    nlohmann::json sessionReply(const UserRecord &user, std::optional<std::string> refreshToken = std::nullopt);
    std::string codeMac(const std::string &userId, CodePurpose purpose, const std::string &code) const;
    // Takes the address's turn for a new code of this purpose: 0 when one may be mailed now (the
    // turn is then used up), else the seconds until the next turn. Kept per address typed, whether
    // or not an account has it, so the answer tells nothing about which addresses exist.
    std::int64_t claimCodeMail(const std::string &email, CodePurpose purpose);
    void mailCode(const UserRecord &user, CodePurpose purpose);

private:
    std::mutex m_codeMailMutex;
    std::map<std::pair<std::string, int>, std::int64_t> m_lastCodeMail; // (address, purpose) → time
};

// Lower case and surrounding blanks removed, so one address names one account.
std::string normalizeEmail(const std::string &email);

void sendJson(httplib::Response &res, int status, const nlohmann::json &body);
void sendError(httplib::Response &res, int status, const std::string &code, const std::string &message);
// 429 with a "Retry-After" of `seconds` (at least 1).
void sendTooMany(httplib::Response &res, const std::string &code, const std::string &message, std::int64_t seconds);
// "in a minute", "in 12 minutes": when the student may try again.
std::string waitPhrase(std::int64_t seconds);
// The request body as a JSON object; answers 400 itself and returns nothing otherwise.
std::optional<nlohmann::json> readObject(const httplib::Request &req, httplib::Response &res);
std::optional<std::string> textMember(const nlohmann::json &object, const char *key);

using Route = std::function<void(const httplib::Request &, httplib::Response &)>;
using RouteAdder = std::function<void(const std::string &method, const std::string &path, Route route)>;

void addAccountRoutes(const RouteAdder &add, ServiceContext &context);
void addAIRoutes(const RouteAdder &add, ServiceContext &context);
void addEventRoutes(const RouteAdder &add, ServiceContext &context);

} // namespace backend
