// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// "/auth/..." endpoints: registration with an e-mail code, log-in, token renewal, password reset
// and account deletion.
#include "backend/Crypto.h"
#include "backend/ServiceContext.h"
#include "backend/ServiceLog.h"

#include <httplib.h>

namespace backend {

using nlohmann::json;

namespace {

const char *const kInvalidCode = "Invalid or expired code.";
const char *const kSessionEnded = "Your session has ended. Please sign in again.";

bool plausibleEmail(const std::string &email)
{
    const auto at = email.find('@');
    if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos || email.size() > 254)
        return false;
    const auto dot = email.find('.', at + 2);
    if (dot == std::string::npos || dot + 1 == email.size())
        return false;
    for (const char c : email)
        if (static_cast<unsigned char>(c) <= ' ')
            return false;
    return true;
}

// Length in code points, so a password of eight accented letters counts as eight.
std::size_t characterCount(const std::string &text)
{
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

// Reads the named text members; answers 400 and returns false when one is missing.
bool requireText(const json &body, httplib::Response &res, std::initializer_list<std::pair<const char *, std::string *>> fields)
{
    for (const auto &[key, target] : fields) {
        const auto value = textMember(body, key);
        if (!value) {
            sendError(res, 400, "invalid_request", std::string("The field \"") + key + "\" is required.");
            return false;
        }
        *target = *value;
    }
    return true;
}

bool checkPasswordStrength(const ServiceContext &context, const std::string &password, httplib::Response &res)
{
    if (characterCount(password) >= static_cast<std::size_t>(context.options.minimumPasswordLength))
        return true;
    sendError(res, 400, "weak_password",
              "Password must be at least " + std::to_string(context.options.minimumPasswordLength) + " characters.");
    return false;
}

// Answers a rejected code; true when the code was accepted.
bool codeAccepted(const CodeVerdict &verdict, httplib::Response &res)
{
    switch (verdict.check) {
    case CodeCheck::Accepted:
        return true;
    case CodeCheck::TooManyAttempts:
        sendTooMany(res, "too_many_attempts",
                    "Too many incorrect codes. Please request a new code " + waitPhrase(verdict.retryAfter) + ".",
                    verdict.retryAfter);
        return false;
    case CodeCheck::Wrong:
    case CodeCheck::Missing:
        break;
    }
    sendError(res, 400, "invalid_code", kInvalidCode);
    return false;
}

} // namespace

void addAccountRoutes(const RouteAdder &add, ServiceContext &context)
{
    add("POST", "/v1/auth/register", [&context](const httplib::Request &req, httplib::Response &res) {
        const auto body = readObject(req, res);
        std::string email, password;
        if (!body || !requireText(*body, res, {{"email", &email}, {"password", &password}}))
            return;
        email = normalizeEmail(email);
        if (!plausibleEmail(email))
            return sendError(res, 400, "invalid_email", "Please enter a valid email address.");
        if (!checkPasswordStrength(context, password, res))
            return;
        UserRecord user;
        user.id = crypto::randomUuid();
        user.email = email;
        if (auto name = textMember(*body, "name"); name && !name->empty())
            user.name = std::move(name);
        user.passwordHash = crypto::hashPassword(password, context.options.passwordIterations);
        if (!context.accounts.createUser(user, context.now()))
            return sendError(res, 409, "email_taken", "An account with this email already exists. Please sign in.");
        // The first code always goes out; it also starts the wait before a resend.
        context.claimCodeMail(email, CodePurpose::VerifyEmail);
        context.mailCode(user, CodePurpose::VerifyEmail);
        sendJson(res, 201, {{"message", "Verification code sent. Please check your email."}, {"email", email}});
    });

    add("POST", "/v1/auth/verify-email", [&context](const httplib::Request &req, httplib::Response &res) {
        const auto body = readObject(req, res);
        std::string email, code;
        if (!body || !requireText(*body, res, {{"email", &email}, {"code", &code}}))
            return;
        auto user = context.accounts.findByEmail(normalizeEmail(email));
        if (!user)
            return sendError(res, 400, "invalid_code", kInvalidCode);
        if (user->verified)
            return sendError(res, 400, "already_verified", "This email address is already verified. Please sign in.");
        const auto verdict = context.accounts.checkCode(
            user->id, CodePurpose::VerifyEmail, context.codeMac(user->id, CodePurpose::VerifyEmail, code),
            context.now(), context.options.codeMaxAttempts, context.options.codeGuessWindow.count());
        if (!codeAccepted(verdict, res))
            return;
        context.accounts.markVerified(user->id);
        user->verified = true;
        log::line("✅ [Auth] Account verified");
        sendJson(res, 200, context.sessionReply(*user));
    });

    add("POST", "/v1/auth/resend-verification", [&context](const httplib::Request &req, httplib::Response &res) {
        const auto body = readObject(req, res);
        std::string email;
        if (!body || !requireText(*body, res, {{"email", &email}}))
            return;
        email = normalizeEmail(email);
        if (const auto wait = context.claimCodeMail(email, CodePurpose::VerifyEmail); wait > 0)
            return sendTooMany(res, "too_many_requests",
                               "Please wait before asking for another code. You can ask again " + waitPhrase(wait) + ".", wait);
        if (const auto user = context.accounts.findByEmail(email); user && !user->verified)
            context.mailCode(*user, CodePurpose::VerifyEmail);
        sendJson(res, 200, {{"message", "If this address is waiting for verification, a new code has been sent."}});
    });

    add("POST", "/v1/auth/login", [&context](const httplib::Request &req, httplib::Response &res) {
        const auto body = readObject(req, res);
        std::string email, password;
        if (!body || !requireText(*body, res, {{"email", &email}, {"password", &password}}))
            return;
        email = normalizeEmail(email);
        // Checked before the slow hash: guesses are throttled per address typed (known or not)
        // and per network address, and a throttled attempt costs the server nothing.
        const std::string accountKey = email;
        const std::string addressKey = req.remote_addr;
        if (const auto wait = context.loginThrottle.begin(accountKey, addressKey, context.now()); wait > 0) {
            log::line("⚠️ [Auth] Log-in throttled");
            return sendTooMany(res, "too_many_attempts",
                               "Too many sign-in attempts. Please try again " + waitPhrase(wait) + ".", wait);
        }
        const auto user = context.accounts.findByEmail(email);
        // Hash even for an unknown address, so the answer time doesn't tell which addresses exist.
        static const std::string decoy = crypto::hashPassword("decoy-password", context.options.passwordIterations);
        const bool matches = crypto::verifyPassword(password, user ? user->passwordHash : decoy);
        if (!user || !matches)
            return sendError(res, 401, "invalid_credentials", "Invalid email or password.");
        context.loginThrottle.succeeded(accountKey, addressKey);
        if (!user->verified) {
            if (context.claimCodeMail(email, CodePurpose::VerifyEmail) == 0) {
                context.mailCode(*user, CodePurpose::VerifyEmail);
                return sendError(res, 403, "email_not_verified",
                                 "Please verify your email address. We sent you a new code.");
            }
            return sendError(res, 403, "email_not_verified",
                             "Please verify your email address with the code we sent you moments ago.");
        }
        sendJson(res, 200, context.sessionReply(*user));
    });

    add("POST", "/v1/auth/refresh", [&context](const httplib::Request &req, httplib::Response &res) {
        const auto body = readObject(req, res);
        std::string presented;
        if (!body || !requireText(*body, res, {{"refreshToken", &presented}}))
            return;
        const auto successor = crypto::randomToken();
        const auto rotation = context.accounts.rotateRefreshToken(
            crypto::sha256Hex(presented), crypto::sha256Hex(successor), context.now(),
            context.now() + context.options.refreshTokenLifetime.count());
        if (rotation.outcome == Rotation::Outcome::Reused) {
            log::line("⚠️ [Auth] A used refresh token came back; its sessions are revoked");
            return sendError(res, 401, "refresh_token_reused", kSessionEnded);
        }
        if (rotation.outcome != Rotation::Outcome::Rotated)
            return sendError(res, 401, "invalid_refresh_token", kSessionEnded);
        const auto user = context.accounts.findById(rotation.userId);
        if (!user)
            return sendError(res, 401, "invalid_refresh_token", kSessionEnded);
        sendJson(res, 200, context.sessionReply(*user, successor));
    });

    add("POST", "/v1/auth/forgot-password", [&context](const httplib::Request &req, httplib::Response &res) {
        const auto body = readObject(req, res);
        std::string email;
        if (!body || !requireText(*body, res, {{"email", &email}}))
            return;
        email = normalizeEmail(email);
        if (const auto wait = context.claimCodeMail(email, CodePurpose::ResetPassword); wait > 0)
            return sendTooMany(res, "too_many_requests",
                               "Please wait before asking for another code. You can ask again " + waitPhrase(wait) + ".", wait);
        if (const auto user = context.accounts.findByEmail(email))
            context.mailCode(*user, CodePurpose::ResetPassword);
        sendJson(res, 200, {{"message", "If an account exists for this email, a reset code has been sent."}});
    });

    add("POST", "/v1/auth/reset-password", [&context](const httplib::Request &req, httplib::Response &res) {
        const auto body = readObject(req, res);
        std::string email, code, newPassword;
        if (!body || !requireText(*body, res, {{"email", &email}, {"code", &code}, {"newPassword", &newPassword}}))
            return;
        if (!checkPasswordStrength(context, newPassword, res))
            return;
        const auto user = context.accounts.findByEmail(normalizeEmail(email));
        if (!user)
            return sendError(res, 400, "invalid_code", kInvalidCode);
        const auto verdict = context.accounts.checkCode(
            user->id, CodePurpose::ResetPassword, context.codeMac(user->id, CodePurpose::ResetPassword, code),
            context.now(), context.options.codeMaxAttempts, context.options.codeGuessWindow.count());
        if (!codeAccepted(verdict, res))
            return;
        context.accounts.changePassword(user->id,
                                        crypto::hashPassword(newPassword, context.options.passwordIterations));
        log::line("✅ [Auth] Password reset");
        sendJson(res, 200, {{"message", "Your password has been updated. Please sign in."}});
    });

    add("DELETE", "/v1/auth/account", [&context](const httplib::Request &req, httplib::Response &res) {
        const auto user = context.authorize(req, res);
        if (!user)
            return;
        context.accounts.deleteUser(user->id);
        log::line("🗑️ [Auth] Account deleted");
        sendJson(res, 200, {{"message", "Account deleted."}});
    });

    add("POST", "/v1/auth/oauth", [](const httplib::Request &req, httplib::Response &res) {
        if (!readObject(req, res))
            return;
        // Google ID tokens can only be checked against Google's keys, which this service doesn't
        // reach; accepting them unchecked would let anyone sign in as anyone.
        sendError(res, 501, "oauth_unavailable", "Google Sign-In is not available on this server.");
    });
}

} // namespace backend
