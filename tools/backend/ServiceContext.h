// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the route handlers share: configuration, stores, the signing secret and small helpers
// for the backend's JSON error shape and bearer-token checks.
#include "backend/AIProvider.h"
#include "backend/AccountStore.h"
#include "backend/Options.h"
#include "backend/Outbox.h"
#include "backend/Sqlite.h"
#include "backend/UsageStore.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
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
    void mailCode(const UserRecord &user, CodePurpose purpose);
};

// Lower case and surrounding blanks removed, so one address names one account.
std::string normalizeEmail(const std::string &email);

void sendJson(httplib::Response &res, int status, const nlohmann::json &body);
void sendError(httplib::Response &res, int status, const std::string &code, const std::string &message);
// The request body as a JSON object; answers 400 itself and returns nothing otherwise.
std::optional<nlohmann::json> readObject(const httplib::Request &req, httplib::Response &res);
std::optional<std::string> textMember(const nlohmann::json &object, const char *key);

using Route = std::function<void(const httplib::Request &, httplib::Response &)>;
using RouteAdder = std::function<void(const std::string &method, const std::string &path, Route route)>;

void addAccountRoutes(const RouteAdder &add, ServiceContext &context);
void addAIRoutes(const RouteAdder &add, ServiceContext &context);
void addEventRoutes(const RouteAdder &add, ServiceContext &context);

} // namespace backend
