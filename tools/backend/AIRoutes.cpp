// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// "/ai/chat", "/ai/study-tool" and "/ai/usage": the metered AI proxy.
#include "backend/ServiceContext.h"
#include "backend/ServiceLog.h"

#include <httplib.h>

#include <map>

namespace backend {

using nlohmann::json;

namespace {

// What each named configuration means here: which daily counter it uses, its answer budget and
// whether it may use the premium model.
struct ConfigPreset
{
    bool studyCounter;
    int maxTokens;
    double temperature;
    bool premium;
};

const std::map<std::string, ConfigPreset> &presets()
{
    static const std::map<std::string, ConfigPreset> table = {
        {"chat", {false, 4096, 0.7, false}},
        {"studyGuide", {true, 4096, 0.7, true}},
        {"indexCard", {true, 1024, 0.5, false}},
        {"practiceExam", {true, 8192, 0.5, true}},
    };
    return table;
}

constexpr const char *kChatKind = "chat";
constexpr const char *kStudyKind = "study_tool";
constexpr const char *kPremiumKind = "premium";

void answer(ServiceContext &context, const UserRecord &user, AIRequest request, httplib::Response &res)
{
    const auto preset = presets().find(request.config);
    if (preset == presets().end())
        return sendError(res, 400, "unknown_config", "Unknown AI configuration \"" + request.config + "\".");
    request.maxTokens = preset->second.maxTokens;
    request.temperature = preset->second.temperature;

    const auto day = context.today();
    const auto kind = preset->second.studyCounter ? kStudyKind : kChatKind;
    const int limit = preset->second.studyCounter ? context.options.dailyStudyToolLimit : context.options.dailyChatLimit;
    if (!context.usage.reserve(user.id, day, kind, limit)) {
        const std::string what = preset->second.studyCounter ? "study-tool" : "chat";
        return sendError(res, 429, "daily_limit_reached",
                         "You have used all " + std::to_string(limit) + " " + what
                             + " requests for today. Your limit resets at midnight UTC.");
    }
    // Past the monthly premium allowance a request still goes through, on the standard model.
    const auto month = context.thisMonth();
    if (preset->second.premium)
        request.premium = context.usage.reserve(user.id, month, kPremiumKind, context.options.monthlyPremiumCap);

    const auto result = context.provider->complete(request);
    if (!result) {
        // A failed answer doesn't use up the student's allowance.
        context.usage.release(user.id, day, kind);
        if (request.premium)
            context.usage.release(user.id, month, kPremiumKind);
        return sendError(res, result.error().status, result.error().code, result.error().message);
    }
    sendJson(res, 200,
             {{"content", result->content},
              {"model", result->model},
              {"usage", {{"input", result->inputTokens}, {"output", result->outputTokens}}}});
}

// Common members of both AI bodies; answers 400 itself when they are malformed.
bool readCommon(const json &body, AIRequest &request, httplib::Response &res)
{
    const auto system = textMember(body, "systemPrompt");
    const auto config = textMember(body, "config");
    if (!system || !config) {
        sendError(res, 400, "invalid_request", "The fields \"systemPrompt\" and \"config\" are required.");
        return false;
    }
    request.systemPrompt = *system;
    request.config = *config;
    if (const auto routing = body.find("routing"); routing != body.end()) {
        if (!routing->is_object()) {
            sendError(res, 400, "invalid_request", "The field \"routing\" must be an object.");
            return false;
        }
        const auto jsonMode = routing->find("jsonMode");
        request.jsonMode = jsonMode != routing->end() && jsonMode->is_boolean() && jsonMode->get<bool>();
    }
    return true;
}

} // namespace

void addAIRoutes(const RouteAdder &add, ServiceContext &context)
{
    add("POST", "/v1/ai/chat", [&context](const httplib::Request &req, httplib::Response &res) {
        const auto user = context.authorize(req, res);
        if (!user)
            return;
        const auto body = readObject(req, res);
        AIRequest request;
        if (!body || !readCommon(*body, request, res))
            return;
        const auto messages = body->find("messages");
        if (messages == body->end() || !messages->is_array())
            return sendError(res, 400, "invalid_request", "The field \"messages\" must be an array.");
        for (const auto &message : *messages) {
            const auto role = message.is_object() ? textMember(message, "role") : std::nullopt;
            const auto content = message.is_object() ? textMember(message, "content") : std::nullopt;
            if (!role || !content)
                return sendError(res, 400, "invalid_request", "Every message needs a \"role\" and a \"content\".");
            request.messages.push_back({*role, *content});
        }
        answer(context, *user, std::move(request), res);
    });

    add("POST", "/v1/ai/study-tool", [&context](const httplib::Request &req, httplib::Response &res) {
        const auto user = context.authorize(req, res);
        if (!user)
            return;
        const auto body = readObject(req, res);
        AIRequest request;
        request.studyTool = true;
        if (!body || !readCommon(*body, request, res))
            return;
        const auto userPrompt = textMember(*body, "userPrompt");
        if (!userPrompt)
            return sendError(res, 400, "invalid_request", "The field \"userPrompt\" is required.");
        request.messages.push_back({"user", *userPrompt});
        answer(context, *user, std::move(request), res);
    });

    add("GET", "/v1/ai/usage", [&context](const httplib::Request &req, httplib::Response &res) {
        const auto user = context.authorize(req, res);
        if (!user)
            return;
        const auto day = context.today();
        sendJson(res, 200,
                 {{"daily",
                   {{"date", day},
                    {"chat_requests", context.usage.count(user->id, day, kChatKind)},
                    {"study_tool_requests", context.usage.count(user->id, day, kStudyKind)}}},
                  {"limits",
                   {{"daily_chat_limit", context.options.dailyChatLimit},
                    {"daily_study_tool_limit", context.options.dailyStudyToolLimit},
                    {"sonnet_cap", context.options.monthlyPremiumCap},
                    {"sonnet_used", context.usage.count(user->id, context.thisMonth(), kPremiumKind)}}},
                  {"tier", user->tier}});
    });
}

void addEventRoutes(const RouteAdder &add, ServiceContext &context)
{
    // The app appends "/v1/events" to a base address that already ends in "/v1".
    add("POST", "/v1/v1/events", [&context](const httplib::Request &req, httplib::Response &res) {
        const auto user = context.authorize(req, res);
        if (!user)
            return;
        const auto body = readObject(req, res);
        if (!body)
            return;
        const auto name = textMember(*body, "event");
        if (!name || name->empty() || name->size() > 100)
            return sendError(res, 400, "invalid_request", "The field \"event\" must be a short text.");
        std::optional<std::string> properties;
        if (const auto it = body->find("properties"); it != body->end()) {
            if (!it->is_object())
                return sendError(res, 400, "invalid_request", "The field \"properties\" must be an object.");
            properties = it->dump();
        }
        context.usage.addEvent(user->id, *name, properties, context.now());
        sendJson(res, 202, {{"status", "accepted"}});
    });
}

} // namespace backend
