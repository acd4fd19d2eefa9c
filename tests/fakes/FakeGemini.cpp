// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fakes/FakeGemini.h"

#include "common/StandInServer.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>

namespace {

using json = nlohmann::json;

// Builds the error body every failing reply here uses: an "error" object holding code, message and
// status.
std::string errorBody(int code, const std::string &status, const std::string &message)
{
    return json{{"error", {{"code", code}, {"message", message}, {"status", status}}}}.dump();
}

// Header names are stored lowered, so Request::header lookups ignore case. The cast to unsigned
// char keeps std::tolower defined for bytes above 127.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Standard Base64 with padding; nothing on a malformed text.
bool decodeBase64(const std::string &text, std::string &out)
{
    // A character's index in this alphabet is its 6-bit value.
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A length that is not a multiple of 4 fails. An empty text passes and decodes to nothing.
    if (text.size() % 4 != 0)
        return false;
    out.clear();
    unsigned buffer = 0;
    int bits = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            // '=' is accepted only in the last two positions, and any bits it pads are dropped.
            // For example, "TQ==" feeds 19 and 16, giving 12 bits, emitting one byte (77) and
            // discarding the remaining 4 bits.
            if (i < text.size() - 2)
                return false;
            continue;
        }
        const auto value = alphabet.find(c);
        if (value == std::string::npos)
            return false;
        // Older bits shifted out of buffer wrap away as unsigned overflow. Only the low bits + 8
        // bits are ever read, and that is at most 14.
        buffer = (buffer << 6) | unsigned(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((buffer >> bits) & 0xFF));
        }
    }
    return true;
}

// Replaces every '#' with the number, so "Answer #" with 3 becomes "Answer 3". The step after each
// replacement moves the search past the inserted digits.
std::string replaceHash(std::string text, int number)
{
    for (auto at = text.find('#'); at != std::string::npos; at = text.find('#', at + 1)) {
        const std::string digits = std::to_string(number);
        text.replace(at, 1, digits);
        at += digits.size() - 1;
    }
    return text;
}

} // namespace

// The name must already be lower case, because toRequest lowered every key. A missing header gives
// an empty string.
std::string FakeGemini::Request::header(const std::string &lowerCaseName) const
{
    const auto it = headers.find(lowerCaseName);
    return it == headers.end() ? std::string() : it->second;
}

// Registers the four routes and starts serving on a background thread. Every handler captures
// this, so the destructor stops the server and joins the thread before any member goes away.
FakeGemini::FakeGemini(std::string apiKey)
    : m_apiKey(std::move(apiKey))
    , m_server(std::make_unique<httplib::Server>())
{
    auto toRequest = [](const httplib::Request &in) {
        Request request;
        request.method = in.method;
        request.path = in.path;
        for (const auto &[key, value] : in.params)
            request.query.emplace(key, value);
        for (const auto &[key, value] : in.headers)
            request.headers[lower(key)] = value;
        request.body = in.body;
        return request;
    };
    auto respond = [](httplib::Response &out, const Reply &reply) {
        out.status = reply.status;
        out.set_content(reply.body, "application/json; charset=UTF-8");
    };
    // Every route runs through this wrapper. The request is recorded first, so even rejected calls
    // show up in requests(). Next comes the key check, so a bad key gets its own error rather than
    // 429. The quota check comes last, and only then the route's work.
    auto handle = [this, toRequest, respond](const httplib::Request &in, httplib::Response &out, auto &&work) {
        const Request request = toRequest(in);
        record(request);
        Reply reply;
        if (!authorised(request, reply)) {
            respond(out, reply);
            return;
        }
        {
            // This scope ends before work runs, because the work methods lock m_mutex themselves.
            std::lock_guard lock(m_mutex);
            if (m_quotaExhausted) {
                respond(out, {429, errorBody(429, "RESOURCE_EXHAUSTED",
                                             "You exceeded your current quota, please check your plan and billing details.")});
                return;
            }
        }
        respond(out, work(request));
    };

    // The model name in the path must match the pattern but is not otherwise used.
    m_server->Post(R"(/v1beta/models/([^/]+):generateContent)", [this, handle](const httplib::Request &in, httplib::Response &out) {
        handle(in, out, [this](const Request &request) { return generate(request); });
    });
    m_server->Post("/upload/v1beta/files", [this, handle](const httplib::Request &in, httplib::Response &out) {
        handle(in, out, [this](const Request &request) { return upload(request); });
    });
    m_server->Get(R"(/v1beta/files/([a-z0-9-]+))", [this, handle](const httplib::Request &in, httplib::Response &out) {
        const std::string id = in.matches[1];
        handle(in, out, [this, id](const Request &) { return fileState(id); });
    });
    m_server->Delete(R"(/v1beta/files/([a-z0-9-]+))", [this, handle](const httplib::Request &in, httplib::Response &out) {
        const std::string id = in.matches[1];
        handle(in, out, [this, id](const Request &) { return deleteFile(id); });
    });

    // One request per connection, so stopping never waits out an idle keep-alive connection.
    m_server->set_keep_alive_max_count(1);
    // Binds a free port on loopback. baseUrl and the file URIs are built from it.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = standin::startServing(*m_server);
}

// m_stopped is set under the lock and waiters are notified, so a generate call waiting out its
// delay returns at once. Only then is the server stopped and its thread joined.
FakeGemini::~FakeGemini()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_stopping.notify_all();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string FakeGemini::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void FakeGemini::setAnswerParts(std::vector<std::string> parts)
{
    std::lock_guard lock(m_mutex);
    m_answerParts = std::move(parts);
}

void FakeGemini::setFinishReason(std::string reason)
{
    std::lock_guard lock(m_mutex);
    m_finishReason = std::move(reason);
}

void FakeGemini::setQuotaExhausted(bool exhausted)
{
    std::lock_guard lock(m_mutex);
    m_quotaExhausted = exhausted;
}

void FakeGemini::queueGenerateReply(Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_queuedGenerateReplies.push_back(std::move(reply));
}

void FakeGemini::setGenerateReplyAt(int requestNumber, Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_numberedGenerateReplies[requestNumber] = std::move(reply);
}

void FakeGemini::setGenerateDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_generateDelay = delay;
}

void FakeGemini::setProcessingPolls(int polls)
{
    std::lock_guard lock(m_mutex);
    m_processingPolls = polls;
}

void FakeGemini::setFileProcessingFails(bool fails)
{
    std::lock_guard lock(m_mutex);
    m_fileFails = fails;
}

std::vector<FakeGemini::Request> FakeGemini::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Filters a snapshot copied from requests(). A path matches when it starts with pathPrefix.
std::vector<FakeGemini::Request> FakeGemini::requests(const std::string &method, const std::string &pathPrefix) const
{
    std::vector<Request> matching;
    for (const Request &request : requests()) {
        if (request.method == method && request.path.rfind(pathPrefix, 0) == 0)
            matching.push_back(request);
    }
    return matching;
}

size_t FakeGemini::storedFileCount() const
{
    std::lock_guard lock(m_mutex);
    return m_files.size();
}

void FakeGemini::record(const Request &request)
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
}

// A missing key gets 403 PERMISSION_DENIED, and a wrong key gets 400 INVALID_ARGUMENT, so clients
// can tell the two apart.
bool FakeGemini::authorised(const Request &request, Reply &reply) const
{
    const std::string key = request.header("x-goog-api-key");
    if (key.empty()) {
        reply = {403, errorBody(403, "PERMISSION_DENIED",
                                "Method doesn't allow unregistered callers (callers without established identity). "
                                "Please use API Key or other form of API consumer identity to call this API.")};
        return false;
    }
    if (key != m_apiKey) {
        reply = {400, errorBody(400, "INVALID_ARGUMENT", "API key not valid. Please pass a valid API key.")};
        return false;
    }
    return true;
}

FakeGemini::Reply FakeGemini::generate(const Request &request)
{
    // Parsing runs with exceptions off. A malformed body yields a discarded value, which is not an
    // object and so falls into the first check.
    const json body = json::parse(request.body, nullptr, false);
    const auto invalid = [](const std::string &message) { return Reply{400, errorBody(400, "INVALID_ARGUMENT", message)}; };
    if (!body.is_object() || !body.contains("contents") || !body["contents"].is_array() || body["contents"].empty())
        return invalid("* GenerateContentRequest.contents: contents is not specified");
    // Only the parts of contents[0] are examined.
    const json &parts = body["contents"][0].value("parts", json::array());
    if (!parts.is_array() || parts.empty())
        return invalid("* GenerateContentRequest.contents[0].parts: contents.parts must not be empty.");

    bool hasDocument = false;
    for (const json &part : parts) {
        if (part.contains("inline_data")) {
            const json &inlineData = part["inline_data"];
            std::string decoded;
            // Inline data must name application/pdf, decode as Base64, and start with %PDF.
            // Failing any of these gives the same decoding error.
            if (!inlineData.is_object() || inlineData.value("mime_type", "") != "application/pdf"
                || !decodeBase64(inlineData.value("data", ""), decoded) || decoded.rfind("%PDF", 0) != 0)
                return invalid("Invalid value at 'contents[0].parts[0].inline_data.data' (TYPE_BYTES), Base64 decoding failed.");
            hasDocument = true;
        } else if (part.contains("file_data")) {
            // A URI that does not start with this server's own files path is treated as an unknown
            // file.
            const std::string uri = part["file_data"].value("file_uri", "");
            const std::string prefix = baseUrl() + "/v1beta/files/";
            std::lock_guard lock(m_mutex);
            const auto file = uri.rfind(prefix, 0) == 0 ? m_files.find(uri.substr(prefix.size())) : m_files.end();
            if (file == m_files.end())
                return {403, errorBody(403, "PERMISSION_DENIED",
                                       "You do not have permission to access the File or it may not exist.")};
            // A file still PROCESSING, or FAILED, is refused.
            if (file->second.state != "ACTIVE")
                return {400, errorBody(400, "FAILED_PRECONDITION", "The File " + file->first + " is not in an ACTIVE state and usage is not allowed.")};
            hasDocument = true;
        }
    }
    if (!hasDocument)
        return invalid("The request holds no document part.");

    // The counter only advances for requests that passed validation. Numbered replies therefore
    // count valid generate calls from 1.
    std::unique_lock lock(m_mutex);
    const int requestNumber = ++m_generateRequestCount;
    if (m_generateDelay.count() > 0)
        m_stopping.wait_for(lock, m_generateDelay, [this] { return m_stopped; });
    // Precedence runs from a reply set for this request number, to the oldest queued reply, to the
    // default answer. A numbered reply stays in the map after use.
    if (auto numbered = m_numberedGenerateReplies.find(requestNumber); numbered != m_numberedGenerateReplies.end())
        return numbered->second;
    if (!m_queuedGenerateReplies.empty()) {
        Reply reply = m_queuedGenerateReplies.front();
        m_queuedGenerateReplies.pop_front();
        return reply;
    }
    // Only default answers advance m_answerCount, so '#' numbers them 1, 2, ... no matter how many
    // queued or numbered replies came between.
    const int number = ++m_answerCount;
    json textParts = json::array();
    for (const std::string &part : m_answerParts)
        textParts.push_back({{"text", replaceHash(part, number)}});
    const json answer = {
        {"candidates", json::array({{{"content", {{"parts", textParts}, {"role", "model"}}},
                                     {"finishReason", m_finishReason},
                                     {"index", 0}}})},
        {"usageMetadata", {{"promptTokenCount", 1290}, {"candidatesTokenCount", 412}, {"totalTokenCount", 1702}}},
        {"modelVersion", "gemini-2.5-flash"},
    };
    return {200, answer.dump()};
}

FakeGemini::Reply FakeGemini::upload(const Request &request)
{
    // Only uploadType=media is accepted.
    const auto uploadType = request.query.find("uploadType");
    if (uploadType == request.query.end() || uploadType->second != "media")
        return {400, errorBody(400, "INVALID_ARGUMENT", "Upload requests must name an upload type.")};
    if (request.body.rfind("%PDF", 0) != 0 || request.header("content-type") != "application/pdf")
        return {400, errorBody(400, "INVALID_ARGUMENT", "Unsupported MIME type or empty upload.")};

    std::lock_guard lock(m_mutex);
    StoredFile file;
    file.id = "upload-" + std::to_string(++m_fileCounter);
    file.pollsLeft = m_processingPolls;
    // With zero polls the file is final at once: FAILED if failures are set, otherwise ACTIVE.
    // Otherwise it starts PROCESSING with that many polls to go.
    file.state = m_processingPolls > 0 ? "PROCESSING" : (m_fileFails ? "FAILED" : "ACTIVE");
    m_files[file.id] = file;
    // fileJson returns text, so it is parsed back to nest it under "file".
    return {200, json{{"file", json::parse(fileJson(file))}}.dump()};
}

FakeGemini::Reply FakeGemini::fileState(const std::string &id)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_files.find(id);
    if (it == m_files.end())
        return {403, errorBody(403, "PERMISSION_DENIED", "You do not have permission to access the File " + id + " or it may not exist.")};
    StoredFile &file = it->second;
    // Each GET of a processing file counts one poll down. With 2 polls, the first GET still
    // reports PROCESSING and the second settles the file. It becomes FAILED or ACTIVE according to
    // m_fileFails at that moment, not at upload.
    if (file.state == "PROCESSING" && --file.pollsLeft <= 0)
        file.state = m_fileFails ? "FAILED" : "ACTIVE";
    return {200, fileJson(file)};
}

FakeGemini::Reply FakeGemini::deleteFile(const std::string &id)
{
    std::lock_guard lock(m_mutex);
    // An unknown id, including one already deleted, gets the same 403 as a lookup.
    if (m_files.erase(id) == 0)
        return {403, errorBody(403, "PERMISSION_DENIED", "You do not have permission to access the File " + id + " or it may not exist.")};
    return {200, "{}"};
}

std::string FakeGemini::fileJson(const StoredFile &file) const
{
    // sizeBytes is always the string "0", whatever was uploaded.
    return json{
        {"name", "files/" + file.id},
        {"mimeType", "application/pdf"},
        {"sizeBytes", "0"},
        {"uri", baseUrl() + "/v1beta/files/" + file.id},
        {"state", file.state},
        {"source", "UPLOADED"},
    }
        .dump();
}
