// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Forwards a request to a chat-completions endpoint (OpenAI's wire format, which many providers
// and local model servers speak) and maps its reply or failure to the backend's own shapes.
#include "backend/AIProvider.h"

#include "backend/ServiceLog.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>

namespace backend {

namespace {

using nlohmann::json;

struct SplitUrl
{
    std::string origin; // scheme://host[:port]
    std::string path;
};

std::optional<SplitUrl> splitUrl(const std::string &url)
{
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return std::nullopt;
    const auto scheme = url.substr(0, schemeEnd);
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    const auto pathStart = url.find('/', schemeEnd + 3);
    if (pathStart == schemeEnd + 3)
        return std::nullopt;
    if (pathStart == std::string::npos)
        return SplitUrl{url, "/"};
    return SplitUrl{url.substr(0, pathStart), url.substr(pathStart)};
}

std::string upstreamRole(const std::string &role)
{
    return role == "system" || role == "assistant" ? role : std::string("user");
}

ProviderError unavailable(std::string message) { return {503, "provider_unavailable", std::move(message)}; }

class OpenAICompatibleProvider final : public AIProvider
{
public:
    explicit OpenAICompatibleProvider(ProviderOptions options)
        : m_options(std::move(options))
    {
    }

    AIResult complete(const AIRequest &request) override
    {
        const auto target = splitUrl(m_options.url);
        if (!target)
            return std::unexpected(unavailable("The AI provider address is not configured."));
        const char *key = std::getenv(m_options.apiKeyEnv.c_str());
        if (!key || !*key)
            return std::unexpected(unavailable("The AI provider key is not configured."));

        json messages = json::array({{{"role", "system"}, {"content", request.systemPrompt}}});
        for (const auto &turn : request.messages)
            messages.push_back({{"role", upstreamRole(turn.role)}, {"content", turn.content}});
        const json body = {{"model", m_options.model},
                           {"messages", messages},
                           {"max_tokens", request.maxTokens},
                           {"temperature", request.temperature}};

        httplib::Client client(target->origin);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_options.timeout).count();
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(m_options.timeout).count() % 1'000'000;
        client.set_connection_timeout(seconds, micros);
        client.set_read_timeout(seconds, micros);
        client.set_write_timeout(seconds, micros);
        const httplib::Headers headers = {{"Authorization", std::string("Bearer ") + key}};

        const auto started = std::chrono::steady_clock::now();
        const auto result = client.Post(target->path.c_str(), headers, body.dump(), "application/json");
        if (!result) {
            const bool timedOut = std::chrono::steady_clock::now() - started >= m_options.timeout;
            log::line(std::string("⚠️ [Provider] Upstream request failed: ") + httplib::to_string(result.error()));
            if (timedOut)
                return std::unexpected(ProviderError{504, "provider_timeout", "The AI provider took too long to answer."});
            return std::unexpected(ProviderError{502, "provider_unreachable", "The AI provider could not be reached."});
        }
        if (result->status == 429)
            return std::unexpected(ProviderError{429, "provider_rate_limited", "The AI provider is busy. Please wait a moment."});
        if (result->status != 200) {
            log::line("⚠️ [Provider] Upstream answered with status " + std::to_string(result->status));
            return std::unexpected(ProviderError{502, "provider_error",
                                                 "The AI provider answered with status " + std::to_string(result->status)
                                                     + "."});
        }

        const auto reply = json::parse(result->body, nullptr, false);
        const json *content = nullptr;
        if (reply.is_object() && reply.contains("choices") && reply["choices"].is_array() && !reply["choices"].empty()) {
            const auto &first = reply["choices"][0];
            if (first.is_object() && first.contains("message") && first["message"].is_object()
                && first["message"].contains("content") && first["message"]["content"].is_string())
                content = &first["message"]["content"];
        }
        if (!content)
            return std::unexpected(ProviderError{502, "provider_bad_reply", "The AI provider sent an unreadable answer."});

        AIReply out;
        out.content = content->get<std::string>();
        out.model = reply.contains("model") && reply["model"].is_string() ? reply["model"].get<std::string>()
                                                                          : m_options.model;
        if (reply.contains("usage") && reply["usage"].is_object()) {
            const auto &usage = reply["usage"];
            if (usage.contains("prompt_tokens") && usage["prompt_tokens"].is_number_integer())
                out.inputTokens = usage["prompt_tokens"].get<long long>();
            if (usage.contains("completion_tokens") && usage["completion_tokens"].is_number_integer())
                out.outputTokens = usage["completion_tokens"].get<long long>();
        }
        return out;
    }

private:
    ProviderOptions m_options;
};

} // namespace

std::unique_ptr<AIProvider> makeOpenAICompatibleProvider(const ProviderOptions &options)
{
    return std::make_unique<OpenAICompatibleProvider>(options);
}

} // namespace backend
