// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "backend/ServiceContext.h"

#include "backend/Crypto.h"
#include "backend/Jwt.h"
#include "backend/Schema.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <ctime>

namespace backend {

using nlohmann::json;

namespace {
// Formats `seconds` since the epoch as UTC with a strftime pattern, so today() and thisMonth()
// roll over at UTC midnight whatever the machine's zone; the patterns used give at most ten
// characters.
std::string formatUtc(std::int64_t seconds, const char *format)
{
    const std::time_t time = seconds;
    std::tm parts{};
    gmtime_r(&time, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, format, &parts);
    return buffer;
}

// Creates the tables and hands the same connection back, so it can sit in the initializer list and
// the schema exists before AccountStore, and then UsageStore, are built on db.
Database &prepared(Database &db)
{
    createSchema(db);
    return db;
}
} // namespace

// Members are built in declaration order, options first, so the initializers read the moved-in
// `options` and not the emptied `opts`, and db is open before the stores use it.
ServiceContext::ServiceContext(Options opts, std::string signingSecret)
    : options(std::move(opts))
    , secret(std::move(signingSecret))
    , db(options.databasePath)
    , accounts(prepared(db))
    , usage(db)
    , outbox(options.outboxDir)
    , provider(makeProvider(options.provider))
    , loginThrottle(LoginThrottle::fromOptions(options))
{
}

std::int64_t ServiceContext::now() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(options.clock().time_since_epoch()).count();
}

std::string ServiceContext::today() const { return formatUtc(now(), "%Y-%m-%d"); }
std::string ServiceContext::thisMonth() const { return formatUtc(now(), "%Y-%m"); }

std::optional<UserRecord> ServiceContext::authorize(const httplib::Request &req, httplib::Response &res)
{
    const auto header = req.get_header_value("Authorization");
    static constexpr std::string_view prefix = "Bearer ";
    std::optional<UserRecord> user;
    // Only an exact, case-sensitive "Bearer " prefix is looked at; any other header, or none, ends
    // in the 401 below.
    if (header.starts_with(prefix)) {
        if (const auto claims = verifyAccessToken(header.substr(prefix.size()), secret, now())) {
            user = accounts.findById(claims->userId);
            // A token minted for generation 3 is refused once the account is at 4, so raising the
            // generation cuts off every older token; a deleted account fails the same way.
            if (user && user->generation != claims->generation)
                user.reset();
        }
    }
    if (!user)
        sendError(res, 401, "unauthorized", "Your session has expired. Please sign in again.");
    return user;
}

json ServiceContext::sessionReply(const UserRecord &user, std::optional<std::string> refreshToken)
{
    const auto issuedAt = now();
    // The access token ends a fixed time after issue: issued at 1000 with a 900 s lifetime, it
    // expires at 1900.
    const AccessClaims claims{user.id, user.email, issuedAt, issuedAt + options.accessTokenLifetime.count(),
                              user.generation};
    // Only a fresh refresh token is stored, as its SHA-256 hex with a new random family value and
    // its expiry; a token passed in is sent back as is and nothing is written.
    if (!refreshToken) {
        refreshToken = crypto::randomToken();
        accounts.storeRefreshToken(crypto::sha256Hex(*refreshToken), user.id, crypto::randomToken(16),
                                   issuedAt + options.refreshTokenLifetime.count());
    }
    json userJson = {{"id", user.id}, {"email", user.email}, {"tier", user.tier}};
    if (user.name)
        userJson["name"] = *user.name;
    return {{"token", signAccessToken(claims, secret)},
            {"refreshToken", *refreshToken},
            {"user", userJson},
            {"provider", "email"}};
}

std::string ServiceContext::codeMac(const std::string &userId, CodePurpose purpose, const std::string &code) const
{
    // Any purpose but VerifyEmail is tagged "reset"; with purpose and user id in the HMAC message,
    // the same six digits give a different value for another user or purpose.
    const char *tag = purpose == CodePurpose::VerifyEmail ? "verify" : "reset";
    return crypto::toHex(crypto::hmacSha256(secret, std::string("code:") + tag + ':' + userId + ':' + code));
}

std::int64_t ServiceContext::claimCodeMail(const std::string &email, CodePurpose purpose)
{
    const std::int64_t current = now();
    const std::int64_t interval = options.codeResendInterval.count();
    std::lock_guard lock(m_codeMailMutex);
    const auto key = std::make_pair(email, static_cast<int>(purpose));
    // With a 60 s interval, a mail at 100 and a request at 130 gives 30; at 160 the turn is free
    // again, since 100 + 60 is not past 160.
    if (const auto it = m_lastCodeMail.find(key); it != m_lastCodeMail.end() && it->second + interval > current)
        return it->second + interval - current;
    // Turns that ended are forgotten, so the table holds only the last interval's addresses.
    std::erase_if(m_lastCodeMail, [&](const auto &item) { return item.second + interval <= current; });
    m_lastCodeMail[key] = current;
    return 0;
}

void ServiceContext::mailCode(const UserRecord &user, CodePurpose purpose)
{
    // The code is stored as its MAC before the mail goes out; the mail gives the lifetime in whole
    // minutes rounded down, so 600 s reads as 10 and 90 s as 1.
    const auto code = crypto::randomDigits(6);
    accounts.storeCode(user.id, purpose, codeMac(user.id, purpose, code), now() + options.codeLifetime.count());
    const auto subject = purpose == CodePurpose::VerifyEmail ? "Your Vemparisto verification code"
                                                             : "Your Vemparisto password reset code";
    outbox.sendCode(user.email, subject, code, static_cast<int>(options.codeLifetime.count() / 60));
}

std::string normalizeEmail(const std::string &email)
{
    // Empty or blank-only input gives an empty string; blanks inside the address are kept, and the
    // unsigned char cast keeps std::tolower defined for bytes above 127.
    const auto first = email.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = email.find_last_not_of(" \t\r\n");
    std::string out = email.substr(first, last - first + 1);
    for (auto &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void sendJson(httplib::Response &res, int status, const json &body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void sendError(httplib::Response &res, int status, const std::string &code, const std::string &message)
{
    sendJson(res, status, {{"error", code}, {"message", message}});
}

void sendTooMany(httplib::Response &res, const std::string &code, const std::string &message, std::int64_t seconds)
{
    // Zero or negative waits are sent as 1.
    res.set_header("Retry-After", std::to_string(std::max<std::int64_t>(1, seconds)));
    sendError(res, 429, code, message);
}

std::string waitPhrase(std::int64_t seconds)
{
    // Rounds up to whole minutes: 61 s gives "in 2 minutes", and anything up to 60 s, zero or less
    // included, gives "in a minute".
    const std::int64_t minutes = (seconds + 59) / 60;
    return minutes <= 1 ? "in a minute" : "in " + std::to_string(minutes) + " minutes";
}

std::optional<json> readObject(const httplib::Request &req, httplib::Response &res)
{
    // With exceptions off, malformed JSON becomes a discarded value, which fails is_object just as
    // an array or string does, so all get the same 400.
    auto body = json::parse(req.body, nullptr, false);
    if (!body.is_object()) {
        sendError(res, 400, "invalid_request", "The request body must be a JSON object.");
        return std::nullopt;
    }
    return body;
}

std::optional<std::string> textMember(const json &object, const char *key)
{
    const auto it = object.find(key);
    // A missing key and a value of another type, such as a number or null, both give nothing, so
    // callers cannot tell them apart.
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

} // namespace backend
