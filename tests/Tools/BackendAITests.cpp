// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The AI, usage and event endpoints of the backend stand-in.
#include "BackendTestSupport.h"
#include "common/StandInServer.h"
#include "support/HttpClientWaits.h"

#include <mutex>
#include <thread>

using namespace backend;
using namespace backend::testing;

namespace {

class BackendAI : public BackendFixture
{
protected:
    void SetUp() override
    {
        options.dailyChatLimit = 3;
        options.dailyStudyToolLimit = 2;
        options.monthlyPremiumCap = 1;
        startServer();
        session = registerAndSignIn("ai@example.com");
    }

    // Sends one user message under the given system prompt with the student's token. config
    // defaults to "chat", which the usage test counts against the daily chat limit.
    httplib::Result chat(const std::string &systemPrompt, const std::string &question, const std::string &config = "chat")
    {
        return post("/ai/chat",
                    {{"systemPrompt", systemPrompt},
                     {"messages", json::array({{{"role", "user"}, {"content", question}}})},
                     {"config", config}},
                    session.token);
    }
    // Unlike chat(), config has no default, because this path is metered by configuration. In the
    // usage test, "chat" sent here counts as a chat request, while "studyGuide" and "indexCard"
    // count as study-tool requests.
    httplib::Result studyTool(const std::string &systemPrompt, const std::string &userPrompt, const std::string &config)
    {
        return post("/ai/study-tool", {{"systemPrompt", systemPrompt}, {"userPrompt", userPrompt}, {"config", config}},
                    session.token);
    }

    // Filled in SetUp. The usage test replaces its token after moving the clock a day, so the
    // later calls carry a token issued at the new time.
    Session session;
};

// A system prompt in the retrieved-material layout, with two numbered passages. Only the first is
// marked high relevance and typed Lecture Notes, and only its text ("thylakoid") shows up in the
// answer. The chat test expects just that passage in the Sources list.
const std::string kTutorContext = "You are a tutor.\n\nRELEVANT COURSE MATERIAL (retrieved by semantic search):\n"
                                  "--- [1] [HIGH RELEVANCE] [Lecture Notes] Week 3 Slides:\n"
                                  "Light reactions happen in the thylakoid. They make ATP.\n\n"
                                  "--- [2] [Reading] Chapter 5:\nThe Calvin cycle fixes carbon.\n\n";

} // namespace

// Sending the same request twice must give the same content. The offline reply therefore depends
// only on its input, which is what lets the tests below match exact strings.
TEST_F(BackendAI, OfflineChatIsDeterministicMarkdownWithSources)
{
    const auto first = chat(kTutorContext, "Where do light reactions happen?");
    const auto second = chat(kTutorContext, "Where do light reactions happen?");
    // Both requests must have connected before their bodies are compared, since a failed result
    // has no response to read.
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->status, 200);
    const auto reply = body(first);
    EXPECT_EQ(reply["content"], body(second)["content"]);
    EXPECT_TRUE(reply["model"].is_string());
    EXPECT_TRUE(reply["usage"]["input"].is_number_integer());
    EXPECT_TRUE(reply["usage"]["output"].is_number_integer());

    // The tutor splits its answer at a line "Sources:" between line feeds, one "- " line per source.
    const auto content = reply["content"].get<std::string>();
    const auto marker = content.find("\nSources:\n");
    ASSERT_NE(marker, std::string::npos) << content;
    // The marker "\nSources:\n" is 1 + 8 + 1 = 10 characters long, so marker + 10 starts right
    // after its closing line feed, on the first "- " line.
    const auto sources = content.substr(marker + 10);
    // The source line shows the short type "Lecture" for "Lecture Notes", followed by the title
    // and the passage number taken from "[1]".
    EXPECT_NE(sources.find("- [Lecture] Week 3 Slides · Passage 1"), std::string::npos) << sources;
    EXPECT_EQ(sources.find("Chapter 5"), std::string::npos) << sources; // not quoted, so not listed
    EXPECT_NE(content.find("thylakoid"), std::string::npos);

    // Without course material there is nothing to cite.
    const auto plain = body(chat("You are a tutor.", "Help me start my essay"));
    EXPECT_EQ(plain["content"].get<std::string>().find("Sources:"), std::string::npos);
}

// The exam reaches the client as a JSON string inside "content", so it is parsed a second time
// here. Its question count follows the "Generate exactly 6 questions" line in the system prompt.
TEST_F(BackendAI, OfflinePracticeExamIsTheJsonTheExamReads)
{
    const auto reply = studyTool("You are an expert academic exam creator. Generate a practice exam as a JSON object.\n"
                                 "DYNAMIC PARAMETERS FOR THIS EXAM:\n- Generate exactly 6 questions.\n",
                                 "The student has selected the following course materials:\n• Week 3 Slides (File)\n\n"
                                 "--- Source: Week 3 Slides (File) ---\nLight reactions happen in the thylakoid.\n",
                                 "practiceExam");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
    // Parsing with no callback and exceptions turned off yields a discarded value instead of
    // throwing. A malformed exam then fails the is_object check below rather than aborting the
    // test.
    const auto exam = json::parse(body(reply)["content"].get<std::string>(), nullptr, false);
    ASSERT_TRUE(exam.is_object());
    EXPECT_TRUE(exam["title"].is_string());
    EXPECT_TRUE(exam["topic"].is_string());
    // This is an ASSERT because the loop below walks the questions. A wrong count would make the
    // per-question checks misleading.
    ASSERT_EQ(exam["questions"].size(), 6u);
    for (const auto &question : exam["questions"]) {
        EXPECT_TRUE(question["number"].is_number_integer());
        for (const char *key : {"text", "type", "correct_answer", "explanation", "topic", "difficulty"})
            EXPECT_TRUE(question[key].is_string()) << key;
        ASSERT_TRUE(question["choices"].is_array());
        // Every correct_answer must equal the label of one of its own choices. The flag is ORed
        // over all choices, so a single match is enough.
        bool correctIsAChoice = false;
        for (const auto &choice : question["choices"]) {
            EXPECT_TRUE(choice["label"].is_string());
            EXPECT_TRUE(choice["text"].is_string());
            correctIsAChoice = correctIsAChoice || choice["label"] == question["correct_answer"];
        }
        EXPECT_TRUE(correctIsAChoice);
    }
}

// Each helper of the client sends its own prompt shape, and the offline reply must come back in
// the layout that helper parses. The overview and the annotator both use the "chat" configuration
// here.
TEST_F(BackendAI, OfflineStudyToolFormats)
{
    // The assignment overview's line format.
    const auto overview = body(studyTool("You are a study assistant. Analyze assignments concisely.",
                                         "Analyze this assignment and provide a brief overview.\n\nAssignment: Lab 2\n"
                                         "\n\nRespond in this EXACT format (no markdown, no extra text):\nSUMMARY: [..]\n"
                                         "REQUIREMENTS:\n- [..]\nMATERIALS:\n- [..]\nAPPROACH: [..]\nTIME: [..]",
                                         "chat"))["content"]
                              .get<std::string>();
    // SUMMARY comes first, so it is matched at the start. Every later header is searched together
    // with its preceding line feed, which proves it begins its own line.
    EXPECT_TRUE(overview.starts_with("SUMMARY: ")) << overview;
    EXPECT_NE(overview.find("\nREQUIREMENTS:\n- "), std::string::npos);
    EXPECT_NE(overview.find("\nMATERIALS:\n- "), std::string::npos);
    EXPECT_NE(overview.find("\nAPPROACH: "), std::string::npos);
    EXPECT_NE(overview.find("\nTIME: "), std::string::npos);

    // PDF annotations: a JSON object with an "annotations" array carrying the chunk's page label.
    const auto annotated = json::parse(
        body(studyTool("INSTRUCTOR REQUIREMENTS\n\nIMPORTANT: You are annotating a CHUNK of a larger document. The "
                       "page reference for this chunk is: Page 2. Use \"Page 2\" as the page_hint for all annotations "
                       "in this chunk. Return ONLY valid JSON with an \"annotations\" array.",
                       "Here is the text to annotate:\n\nCells divide. Mitosis has phases.\n\nReturn only JSON.", "chat"))
            ["content"]
                .get<std::string>(),
        nullptr, false);
    ASSERT_TRUE(annotated.is_object());
    ASSERT_TRUE(annotated["annotations"].is_array());
    // An empty array would let the per-annotation page check pass without testing anything, so at
    // least one annotation is required.
    ASSERT_FALSE(annotated["annotations"].empty());
    for (const auto &annotation : annotated["annotations"]) {
        // The label comes from the chunk instruction in the system prompt ("Page 2"), not from the
        // user text.
        EXPECT_EQ(annotation["page_hint"], "Page 2");
        EXPECT_TRUE(annotation["highlight"].is_string());
        EXPECT_TRUE(annotation["note"].is_string());
    }

    // A study guide has one section per source block.
    const auto guide = body(studyTool("You make study guides.",
                                      "--- Source: Lecture 4 Notes (File) ---\nEnzymes lower activation energy.\n\n"
                                      "--- Source: Chapter 5 Reading (Page) ---\nCarbon is fixed.\n",
                                      "studyGuide"))["content"]
                           .get<std::string>();
    // Each "--- Source: name (Type) ---" block becomes a "## name" heading, with the type in
    // parentheses dropped.
    EXPECT_NE(guide.find("## Lecture 4 Notes"), std::string::npos) << guide;
    EXPECT_NE(guide.find("## Chapter 5 Reading"), std::string::npos) << guide;
}

// A refused request must return 400 with a specific error code and must not be counted. A
// configuration name outside the known set gets its own code, "unknown_config".
TEST_F(BackendAI, MalformedRequestsAndUnknownConfigurations)
{
    struct Case
    {
        const char *path;
        json request;
        const char *error;
    };
    // The cases are an unknown configuration, missing messages, a message without content, a
    // missing systemPrompt, a study-tool request without userPrompt, and an extra "routing" field
    // holding a number.
    const Case cases[] = {
        {"/ai/chat", {{"systemPrompt", "s"}, {"messages", json::array()}, {"config", "poetry"}}, "unknown_config"},
        {"/ai/chat", {{"systemPrompt", "s"}, {"config", "chat"}}, "invalid_request"},
        {"/ai/chat", {{"systemPrompt", "s"}, {"messages", json::array({{{"role", "user"}}})}, {"config", "chat"}},
         "invalid_request"},
        {"/ai/chat", {{"messages", json::array()}, {"config", "chat"}}, "invalid_request"},
        {"/ai/study-tool", {{"systemPrompt", "s"}, {"config", "studyGuide"}}, "invalid_request"},
        {"/ai/study-tool", {{"systemPrompt", "s"}, {"userPrompt", "u"}, {"config", "chat"}, {"routing", 5}},
         "invalid_request"},
    };
    // The token is valid, so every 400 here comes from the body and not from authorisation.
    for (const auto &c : cases) {
        const auto result = post(c.path, c.request, session.token);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400) << c.request.dump();
        EXPECT_EQ(body(result)["error"], c.error) << c.request.dump();
    }
    // None of them was counted.
    EXPECT_EQ(server->usageFor("ai@example.com").chatRequests, 0);
    EXPECT_EQ(server->usageFor("ai@example.com").studyToolRequests, 0);

    // An empty message list is a valid chat.
    EXPECT_EQ(post("/ai/chat", {{"systemPrompt", "s"}, {"messages", json::array()}, {"config", "chat"}},
                   session.token)->status,
              200);
    // A valid body does not lift the sign-in requirement: the same empty chat without a token is
    // refused with 401.
    EXPECT_EQ(post("/ai/chat", {{"systemPrompt", "s"}, {"messages", json::array()}, {"config", "chat"}}, "")->status,
              401);
}

// Worked trace with limits of 3 chats, 2 study-tool requests and 1 premium use. The trace runs:
// chat, then study-tool "chat", then two study guides, then a refused index card, then two more
// chats.
TEST_F(BackendAI, UsageMeterCountsPerDayAndRefusesPastTheLimit)
{
    // Fetches the meter afresh on every call, so each check sees the counts left by the requests
    // before it.
    auto figures = [&] { return body(get("/ai/usage", session.token)); };
    const auto start = figures();
    EXPECT_EQ(start["daily"]["chat_requests"], 0);
    EXPECT_EQ(start["daily"]["study_tool_requests"], 0);
    EXPECT_EQ(start["limits"]["daily_chat_limit"], 3);
    EXPECT_EQ(start["limits"]["daily_study_tool_limit"], 2);
    EXPECT_EQ(start["limits"]["sonnet_cap"], 1);
    EXPECT_EQ(start["limits"]["sonnet_used"], 0);

    // Counted by configuration: the overview and the annotator use "chat" over the study-tool path.
    EXPECT_EQ(chat("s", "q")->status, 200);
    EXPECT_EQ(studyTool("s", "u", "chat")->status, 200);
    // A study guide counts as a study-tool request (1 of 2) and uses the single premium allowance.
    // The next one makes 2 of 2 study-tool requests and leaves the premium count at 1.
    EXPECT_EQ(studyTool("s", "u", "studyGuide")->status, 200);
    EXPECT_EQ(studyTool("s", "u", "studyGuide")->status, 200); // premium allowance used up: still answered
    auto now = figures();
    EXPECT_EQ(now["daily"]["chat_requests"], 2);
    EXPECT_EQ(now["daily"]["study_tool_requests"], 2);
    EXPECT_EQ(now["limits"]["sonnet_used"], 1);

    // The study-tool count is already at 2 of 2, so a third request is refused whatever its
    // configuration, here "indexCard".
    const auto overStudy = studyTool("s", "u", "indexCard");
    EXPECT_EQ(overStudy->status, 429);
    EXPECT_EQ(body(overStudy)["error"], "daily_limit_reached");
    EXPECT_TRUE(body(overStudy)["message"].is_string());

    // Chat stands at 2 of 3, so one more passes and the next gets 429. The refused request leaves
    // the count at 3 rather than 4.
    EXPECT_EQ(chat("s", "q")->status, 200);
    EXPECT_EQ(chat("s", "q")->status, 429);
    EXPECT_EQ(figures()["daily"]["chat_requests"], 3);

    // Another student's meter is their own.
    const auto other = registerAndSignIn("other@example.com");
    // The other account uses its own meter, so its first chat passes even though this student's
    // chat meter is at its limit.
    EXPECT_EQ(post("/ai/chat", {{"systemPrompt", "s"}, {"messages", json::array()}, {"config", "chat"}},
                   other.token)->status,
              200);

    // A new UTC day starts from zero.
    advanceClock(std::chrono::hours(24));
    // Signs in again after the 24-hour jump, so the following requests carry a token issued at the
    // new clock time.
    session.token = body(post("/auth/login", {{"email", "ai@example.com"}, {"password", "correct horse"}}))["token"];
    EXPECT_EQ(figures()["daily"]["chat_requests"], 0);
    EXPECT_EQ(chat("s", "q")->status, 200);
}

// Eight threads race against a chat limit of 3. Exactly 3 must be accepted and exactly 3 counted,
// which holds only if checking the limit and counting a request happen as one step.
TEST_F(BackendAI, ParallelRequestsNeverPassTheLimit)
{
    std::vector<std::thread> threads;
    std::mutex mutex;
    int accepted = 0;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // Each thread opens its own client, so it must give the full "/v1" path and the Bearer
            // header itself.
            httplib::Client own("127.0.0.1", server->port());
            waitOnlyForHangs(own);
            const auto result = own.Post("/v1/ai/chat", {{"Authorization", "Bearer " + session.token}},
                                         json{{"systemPrompt", "s"}, {"messages", json::array()}, {"config", "chat"}}
                                             .dump(),
                                         "application/json");
            std::lock_guard lock(mutex);
            // A failed connection counts as not accepted, because result is tested first. The bool
            // adds 0 or 1, and the mutex keeps the eight updates from overlapping.
            accepted += result && result->status == 200;
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(accepted, options.dailyChatLimit);
    EXPECT_EQ(server->usageFor("ai@example.com").chatRequests, options.dailyChatLimit);
}

// Events are stored only with a token and a string "event". Any "properties" must be an object,
// and events are kept in arrival order under the signed-in user.
TEST_F(BackendAI, EventsAreStoredForTheSignedInAccount)
{
    const auto withProperties = post("/v1/events", {{"event", "ai_question_asked"}, {"properties", {{"config", "chat"}}}},
                                     session.token);
    ASSERT_TRUE(withProperties);
    // Any 2xx status counts as stored; the exact status is not fixed.
    EXPECT_LT(withProperties->status, 300);
    EXPECT_LT(post("/v1/events", {{"event", "pdf_opened"}}, session.token)->status, 300);

    EXPECT_EQ(post("/v1/events", {{"event", "login"}}, "")->status, 401);
    // A missing "event" and properties that are a string rather than an object are both refused
    // with 400.
    EXPECT_EQ(post("/v1/events", {{"properties", json::object()}}, session.token)->status, 400);
    EXPECT_EQ(post("/v1/events", {{"event", "x"}, {"properties", "text"}}, session.token)->status, 400);
    // The single "/v1" is not where events go.
    EXPECT_EQ(client->Post("/v1/events", {{"Authorization", "Bearer " + session.token}}, R"({"event":"x"})",
                           "application/json")
                  ->status,
              404);

    // Exactly the two accepted events are stored, in order. The refused requests and the 404 left
    // nothing behind.
    const auto events = server->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "ai_question_asked");
    ASSERT_TRUE(events[0].properties);
    // Properties are kept as JSON text and compared after parsing, so key order and spacing don't
    // matter.
    EXPECT_EQ(json::parse(*events[0].properties), json({{"config", "chat"}}));
    EXPECT_EQ(events[1].name, "pdf_opened");
    // An event sent without properties is stored with none at all, rather than with an empty
    // object.
    EXPECT_FALSE(events[1].properties);
    EXPECT_EQ(events[0].userId, events[1].userId);
}

namespace {

// A chat-completions server standing in for the model provider.
class FakeProvider
{
public:
    // Registers the handler, binds a free loopback port and starts serving on its own thread. The
    // handler reads status and reply at request time, so a test can change the answer between
    // requests.
    FakeProvider()
    {
        server.Post("/v1/chat/completions", [this](const httplib::Request &req, httplib::Response &res) {
            {
                // The lock covers the recorded header and body, which the test thread reads under
                // the same mutex after the reply arrives.
                std::lock_guard lock(mutex);
                authorization = req.get_header_value("Authorization");
                // Parsing with exceptions off means a non-JSON body is recorded as a discarded
                // value instead of throwing inside the serving thread.
                lastBody = json::parse(req.body, nullptr, false);
            }
            res.status = status;
            res.set_content(reply, "application/json");
        });
        // The port is known only after binding. url() is built from it, and
        // BackendForwarding::SetUp reads url() after this constructor has run.
        port = server.bind_to_any_port("127.0.0.1");
        thread = standin::startServing(server);
    }
    // stop() comes before join(), so the serving thread can return and join() does not wait on it.
    ~FakeProvider()
    {
        server.stop();
        thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions"; }

    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::string authorization;
    json lastBody;
    // Answers 200 by default. The default reply carries a model name, one assistant message and
    // token counts of 11 and 4, which the forwarding test expects back under new names.
    int status = 200;
    std::string reply = R"({"model":"upstream-model","choices":[{"message":{"role":"assistant","content":"Upstream says hi."}}],
                            "usage":{"prompt_tokens":11,"completion_tokens":4}})";
};

// Points the server at FakeProvider as a chat-completions provider. The API key is read from an
// environment variable named in the options.
class BackendForwarding : public BackendFixture
{
protected:
    void SetUp() override
    {
        // The variable is set before startServer. The final argument 1 overwrites any value left
        // from an earlier run.
        setenv("VEMPARISTO_TEST_PROVIDER_KEY", "sk-test-123", 1);
        options.provider.kind = ProviderKind::OpenAICompatible;
        options.provider.url = provider.url();
        options.provider.model = "configured-model";
        options.provider.apiKeyEnv = "VEMPARISTO_TEST_PROVIDER_KEY";
        startServer();
        session = registerAndSignIn("forward@example.com");
    }
    // Removes the variable, so no later test in the process sees the key.
    void TearDown() override { unsetenv("VEMPARISTO_TEST_PROVIDER_KEY"); }

    // A three-turn conversation, used to check that roles and order survive forwarding after the
    // system prompt is added.
    httplib::Result ask()
    {
        return post("/ai/chat",
                    {{"systemPrompt", "Be brief."},
                     {"messages", json::array({{{"role", "user"}, {"content", "Hi"}},
                                               {{"role", "assistant"}, {"content", "Hello"}},
                                               {{"role", "user"}, {"content", "Bye"}}})},
                     {"config", "chat"}},
                    session.token);
    }

    // Declared before session, so the fake provider is already listening when SetUp asks for its
    // URL.
    FakeProvider provider;
    Session session;
};

} // namespace

TEST_F(BackendForwarding, SendsTheKeyAndMapsTheReply)
{
    const auto result = ask();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    const auto reply = body(result);
    EXPECT_EQ(reply["content"], "Upstream says hi.");
    EXPECT_EQ(reply["model"], "upstream-model");
    // The upstream prompt_tokens and completion_tokens (11 and 4) become usage "input" and
    // "output".
    EXPECT_EQ(reply["usage"]["input"], 11);
    EXPECT_EQ(reply["usage"]["output"], 4);

    // Lock before reading what the handler thread recorded.
    std::lock_guard lock(provider.mutex);
    EXPECT_EQ(provider.authorization, "Bearer sk-test-123");
    EXPECT_EQ(provider.lastBody["model"], "configured-model");
    EXPECT_TRUE(provider.lastBody["max_tokens"].is_number_integer());
    EXPECT_TRUE(provider.lastBody["temperature"].is_number());
    const auto &messages = provider.lastBody["messages"];
    // Four messages in all: the system prompt first with role "system", then the three
    // conversation messages in their original order.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], json({{"role", "system"}, {"content", "Be brief."}}));
    EXPECT_EQ(messages[2], json({{"role", "assistant"}, {"content", "Hello"}}));
    EXPECT_EQ(messages[3], json({{"role", "user"}, {"content", "Bye"}}));
}

TEST_F(BackendForwarding, ProviderFailuresBecomeErrorBodiesAndCostNothing)
{
    struct Case
    {
        int upstreamStatus;
        std::string upstreamBody;
        int status;
    };
    // Upstream 500 becomes 502, and upstream 429 passes through as 429. A 200 with no choices, or
    // a body that isn't JSON, also becomes 502.
    const Case cases[] = {
        {500, R"({"error":{"message":"boom"}})", 502},
        {429, R"({"error":{"message":"slow down"}})", 429},
        {200, R"({"choices":[]})", 502},
        {200, "<html>not json</html>", 502},
    };
    for (const auto &c : cases) {
        // These are set between requests. The handler reads them per request, so each case gets
        // its own answer.
        provider.status = c.upstreamStatus;
        provider.reply = c.upstreamBody;
        const auto result = ask();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status) << c.upstreamBody;
        EXPECT_TRUE(body(result)["message"].is_string());
        EXPECT_TRUE(body(result)["error"].is_string());
    }
    // None of the four failed forwards used up any of the chat allowance.
    EXPECT_EQ(server->usageFor("forward@example.com").chatRequests, 0);

    // Without its key the provider is unavailable, and the key never shows in an answer.
    unsetenv("VEMPARISTO_TEST_PROVIDER_KEY");
    // The key was present when the server started. The 503 after removing it shows the variable is
    // looked up again after start.
    const auto noKey = ask();
    EXPECT_EQ(noKey->status, 503);
    // Even the refusal must not echo any part of the key.
    EXPECT_EQ(noKey->body.find("sk-test"), std::string::npos);
}
