// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/Credentials.h"

#include "demo-school/CanvasErrorBodies.h"

#include <algorithm>
#include <cctype>

namespace demoschool {

namespace {

// Compares without an early exit so timing does not reveal how much of a guess was right.
bool sameSecret(const std::string &given, const std::string &expected)
{
    // Unequal lengths return at once, so only the length can show in timing; an empty expected
    // value never matches, so an empty accepted token in the options accepts nothing.
    if (given.size() != expected.size() || expected.empty())
        return false;
    unsigned char difference = 0;
    // Each byte pair is XORed and ORed into one accumulator: any differing byte leaves a bit set,
    // and the loop always runs the full length.
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

// There are three results: nullopt when the header is absent or shorter than 7 characters; an
// empty string when the first 7 characters, lowercased, are not "bearer "; otherwise the rest with
// leading spaces removed. For example, "BEARER  abc" gives "abc", and "Bearer " alone gives an
// empty token.
std::optional<std::string> bearerToken(const RecordedRequest &request)
{
    const auto header = request.header("Authorization");
    if (!header || header->size() < 7)
        return std::nullopt;
    std::string scheme = header->substr(0, 7);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "bearer ")
        return std::string();   // some other scheme: present but not a token we take
    std::string token = header->substr(7);
    while (!token.empty() && token.front() == ' ')
        token.erase(token.begin());
    return token;
}

} // namespace

// The checks run in a fixed order, and the first that passes wins: auth switched off, the accepted
// token as bearer, a live OAuth token, the accepted token as CSRF header, then a session cookie
// with a matching CSRF header.
Credentials checkCredentials(const RecordedRequest &request, const Options &options, const WebSessions *sessions,
                             const OAuthTokens *tokens)
{
    if (!options.requireAuth)
        return Credentials::accepted;
    const auto bearer = bearerToken(request);
    if (bearer && sameSecret(*bearer, options.acceptedToken))
        return Credentials::accepted;
    // An empty bearer (another scheme) skips the token store, and an unknown token falls through
    // to the CSRF checks instead of refusing.
    if (bearer && tokens && !bearer->empty()) {
        switch (tokens->state(*bearer)) {
        case OAuthTokens::State::valid: return Credentials::accepted;
        case OAuthTokens::State::expired: return Credentials::expired;
        case OAuthTokens::State::unknown: break;
        }
    }
    const auto csrf = request.header("X-CSRF-Token");
    if (csrf && sameSecret(*csrf, options.acceptedToken))
        return Credentials::accepted;
    if (sessions && csrf) {
        const auto cookies = request.header("Cookie");
        const auto id = cookies ? cookieValue(*cookies, sessionCookieName) : std::nullopt;
        const auto session = id ? sessions->find(*id) : std::nullopt;
        if (session && (sameSecret(*csrf, session->csrfToken) || sameSecret(*csrf, session->id)))
            return Credentials::accepted;
    }
    // Any Authorization header of 7 or more characters, even a non-Bearer one, makes the refusal
    // "invalid" rather than "missing".
    return bearer ? Credentials::invalid : Credentials::missing;
}

Reply credentialsRefusal(Credentials credentials)
{
    const std::string &body = credentials == Credentials::invalid   ? errorbody::invalidAccessToken
                              : credentials == Credentials::expired ? errorbody::expiredAccessToken
                                                                    : errorbody::authorizationRequired;
    Reply reply = Reply::error(401, body);
    reply.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"canvas-lms\"");
    return reply;
}

// Every request without a usable bearer token, whether it comes from a session or uses another
// scheme, shares the single "user:self" budget.
std::string budgetOwner(const RecordedRequest &request)
{
    if (const auto bearer = bearerToken(request); bearer && !bearer->empty())
        return "token:" + *bearer;
    return "user:self";
}

} // namespace demoschool
