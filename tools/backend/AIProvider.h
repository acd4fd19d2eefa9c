// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The model behind "/ai/chat" and "/ai/study-tool": answered offline or forwarded upstream.
#include "backend/Options.h"

#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace backend {

struct ChatTurn
{
    std::string role;
    std::string content;
};

struct AIRequest
{
    bool studyTool = false;   // "/ai/study-tool" (one user prompt) rather than "/ai/chat"
    std::string config;       // "chat", "studyGuide", "indexCard" or "practiceExam"
    std::string systemPrompt;
    std::vector<ChatTurn> messages; // a study-tool request carries its user prompt as one "user" turn
    bool jsonMode = false;    // from the routing hints, when the client sent them
    bool premium = false;     // the request may use the premium model
    int maxTokens = 4096;
    double temperature = 0.7;
};

struct AIReply
{
    std::string content;
    std::string model;
    long long inputTokens = 0;
    long long outputTokens = 0;
};

// A failure in the backend's own error shape: HTTP status, machine code and user-facing message.
struct ProviderError
{
    int status = 502;
    std::string code;
    std::string message;
};

using AIResult = std::expected<AIReply, ProviderError>;

class AIProvider
{
public:
    virtual ~AIProvider() = default;
    virtual AIResult complete(const AIRequest &request) = 0;
};

std::unique_ptr<AIProvider> makeOfflineProvider();
std::unique_ptr<AIProvider> makeOpenAICompatibleProvider(const ProviderOptions &options);
std::unique_ptr<AIProvider> makeProvider(const ProviderOptions &options);

// Rough size of a text in tokens (words × 1.3), as the app estimates it.
long long estimateTokens(const std::string &text);

} // namespace backend
