// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

// An in-process stand-in for the Gemini API on a free 127.0.0.1 port, speaking its wire format:
//   POST   /v1beta/models/<model>:generateContent   inline_data or file_data parts
//   POST   /upload/v1beta/files?uploadType=media    raw bytes → {"file": {name, uri, state}}
//   GET    /v1beta/files/<id>                       the file's state (PROCESSING → ACTIVE)
//   DELETE /v1beta/files/<id>
// Every request is recorded. The key is accepted only from the "x-goog-api-key" header; errors
// use the API's shape {"error": {"code", "message", "status"}}.
class FakeGemini
{
public:
    struct Request
    {
        std::string method;
        std::string path;
        std::multimap<std::string, std::string> query;
        std::map<std::string, std::string> headers; // names lower-cased
        std::string body;

        std::string header(const std::string &lowerCaseName) const;
    };

    struct Reply
    {
        int status = 200;
        std::string body;
    };

    explicit FakeGemini(std::string apiKey = "test-gemini-key");
    ~FakeGemini();
    FakeGemini(const FakeGemini &) = delete;
    FakeGemini &operator=(const FakeGemini &) = delete;

    int port() const { return m_port; }
    std::string baseUrl() const; // "http://127.0.0.1:<port>"

    // Answers of generateContent. Each answer's text parts; "#" in a part becomes the number of
    // the answer (1, 2, ...), so the parts of a long document can be told apart.
    void setAnswerParts(std::vector<std::string> parts);
    void setFinishReason(std::string reason);
    // Every endpoint answers 429 RESOURCE_EXHAUSTED.
    void setQuotaExhausted(bool exhausted);
    // The next generateContent requests get these replies instead (one each, in order).
    void queueGenerateReply(Reply reply);
    // The n-th generateContent request (counting from 1) gets this reply instead.
    void setGenerateReplyAt(int requestNumber, Reply reply);
    // Each generateContent answer waits this long first (cut short when the server stops).
    void setGenerateDelay(std::chrono::milliseconds delay);
    // Uploaded files report PROCESSING for this many state reads, then ACTIVE (or FAILED).
    void setProcessingPolls(int polls);
    void setFileProcessingFails(bool fails);

    std::vector<Request> requests() const;
    std::vector<Request> requests(const std::string &method, const std::string &pathPrefix) const;
    size_t storedFileCount() const;

private:
    struct StoredFile
    {
        std::string id;
        std::string state;
        int pollsLeft = 0;
    };

    void record(const Request &request);
    bool authorised(const Request &request, Reply &reply) const;
    Reply generate(const Request &request);
    Reply upload(const Request &request);
    Reply fileState(const std::string &id);
    Reply deleteFile(const std::string &id);
    std::string fileJson(const StoredFile &file) const;

    std::string m_apiKey;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopping;
    bool m_stopped = false;
    std::vector<Request> m_requests;
    std::vector<std::string> m_answerParts{"Transcription #"};
    std::string m_finishReason = "STOP";
    bool m_quotaExhausted = false;
    std::deque<Reply> m_queuedGenerateReplies;
    std::map<int, Reply> m_numberedGenerateReplies;
    int m_generateRequestCount = 0;
    std::chrono::milliseconds m_generateDelay{0};
    int m_processingPolls = 0;
    bool m_fileFails = false;
    int m_answerCount = 0;
    int m_fileCounter = 0;
    std::map<std::string, StoredFile> m_files;
};
