// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Deterministic answers without a model: the same request always gets the same reply, shaped the
// way each caller reads it (Markdown with a trailing sources list for the tutor, the line format of
// the assignment overview, JSON for the practice exam and the PDF annotations).
#include "backend/AIProvider.h"
#include "backend/OfflineTutorAnswer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <regex>
#include <sstream>

namespace backend {

namespace {

using nlohmann::json;

// One passage found in a prompt. type is the bracketed or parenthesised label, and title is the
// heading's name.
struct SourceRef
{
    std::string type;
    std::string title;
    std::string text; // the passage that followed the heading
};

// Returns an empty string when the text holds only spaces, tabs and line breaks.
std::string trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Cuts at a byte limit without splitting a UTF-8 sequence.
std::string shorten(const std::string &text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the start of a sequence. For "héllo"
    // with a limit of 2, text[2] is the second byte of 'é', so the cut moves to 1 and the result
    // is "h…". The appended ellipsis adds three bytes beyond the limit.
    auto cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "…";
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream stream(text);
    // getline drops '\n' but keeps any '\r'. trim removes it later where it matters.
    for (std::string line; std::getline(stream, line);)
        out.push_back(line);
    return out;
}

// The first few sentences of a passage, each on its own, for bullet points.
std::vector<std::string> keySentences(const std::string &text, std::size_t count)
{
    std::vector<std::string> out;
    std::string current;
    // Keeps a sentence only if at least 3 bytes remain after trimming and fewer than count have
    // been collected. Each kept sentence is cut to 200 bytes.
    auto flush = [&] {
        auto sentence = trim(current);
        current.clear();
        if (sentence.size() >= 3 && out.size() < count)
            out.push_back(shorten(sentence, 200));
    };
    for (std::size_t i = 0; i < text.size() && out.size() < count; ++i) {
        const char c = text[i];
        if (c == '\n') {
            flush();
            continue;
        }
        current += c;
        // Punctuation ends a sentence only when a space or the end of the text follows. "3.14"
        // stays whole, while "Cells divide. They grow" yields "Cells divide." and, at the final
        // flush, "They grow".
        if ((c == '.' || c == '?' || c == '!') && (i + 1 == text.size() || text[i + 1] == ' '))
            flush();
    }
    flush();
    return out;
}

// Passages named in the prompt: the tutor's retrieved context ("--- [1] [Lecture Notes] Title:")
// and the study tools' source blocks ("--- Source: Title (Type) ---").
std::vector<SourceRef> findSources(const std::string &text)
{
    // For "--- [2] [Lecture Notes] Cell Biology:", group 1 is "Lecture Notes" and group 2 is "Cell
    // Biology". An optional "[HIGH RELEVANCE]" tag may sit between them.
    static const std::regex contextHeading(R"(^--- \[\d+\](?: \[HIGH RELEVANCE\])? \[([^\]]+)\] (.+):\s*$)");
    // For "--- Source: Week 3 (Slides) ---", the title is "Week 3" and the type is "Slides". The
    // greedy title means that only the last parenthesised group is taken as the type.
    static const std::regex sourceHeading(R"(^--- Source: (.+) \(([^()]+)\) ---\s*$)");
    std::vector<SourceRef> out;
    SourceRef *open = nullptr;
    for (const auto &line : lines(text)) {
        std::smatch match;
        // Headings are short; long lines are passage text (and would make the matcher recurse deeply).
        const bool heading = line.starts_with("--- ") && line.size() < 512;
        if (!heading) {
            // Lines before the first recognised heading belong to no source and are dropped.
            if (open)
                open->text += line + "\n";
            continue;
        }
        if (std::regex_match(line, match, contextHeading)) {
            out.push_back({match[1].str(), trim(match[2].str()), {}});
            // open is reassigned right after each push_back, so it always refers to the newest
            // element even when the vector has grown.
            open = &out.back();
        } else if (std::regex_match(line, match, sourceHeading)) {
            out.push_back({match[2].str(), trim(match[1].str()), {}});
            open = &out.back();
        } else {
            // An unrecognised "--- " line closes the current passage. The lines after it are
            // ignored until the next heading.
            open = nullptr;
        }
    }
    return out;
}

std::string lastUserText(const AIRequest &request)
{
    for (auto it = request.messages.rbegin(); it != request.messages.rend(); ++it)
        if (it->role == "user")
            return it->content;
    // With no user message the last message of any role is used, and with no messages at all an
    // empty string.
    return request.messages.empty() ? std::string() : request.messages.back().content;
}

std::string after(const std::string &text, const std::string &marker)
{
    const auto at = text.find(marker);
    // Uses the first occurrence of the marker. A missing marker gives an empty string.
    return at == std::string::npos ? std::string() : text.substr(at + marker.size());
}

std::string lineAfter(const std::string &text, const std::string &marker)
{
    auto rest = after(text, marker);
    // Only the remainder of the marker's line is kept, trimmed.
    return trim(rest.substr(0, rest.find('\n')));
}

std::string sourcesBlock(const std::vector<SourceRef> &sources)
{
    std::string out = "\n\nSources:\n";
    for (std::size_t i = 0; i < sources.size(); ++i)
        out += "- [" + sources[i].type + "] " + sources[i].title + " · Passage " + std::to_string(i + 1) + "\n";
    return out;
}

std::string chatAnswer(const AIRequest &request)
{
    const auto question = shorten(trim(lastUserText(request)), 160);
    // The tutor's sources come from the system prompt. The study tools below read theirs from the
    // last user message.
    const auto sources = findSources(request.systemPrompt);
    std::string out = "**Offline answer** to: *" + (question.empty() ? std::string("your question") : question) + "*\n\n";
    if (sources.empty()) {
        out += "I have no course material for this question yet. A good way to start:\n\n"
               "1. Re-read the assignment instructions and underline what must be handed in.\n"
               "2. List the key terms and look each one up in your notes.\n"
               "3. Work one small example before tackling the whole task.\n";
        return out;
    }
    out += "From your course material:\n\n";
    // Quotes at most three sources, using each one's first sentence. The title is used when no
    // sentence qualifies.
    for (std::size_t i = 0; i < sources.size() && i < 3; ++i) {
        const auto points = keySentences(sources[i].text, 1);
        out += "- " + (points.empty() ? sources[i].title : points.front()) + " (Source: " + sources[i].title + ", #"
            + std::to_string(i + 1) + ")\n";
    }
    return out + sourcesBlock(sources);
}

std::string assignmentOverview(const AIRequest &request)
{
    const auto prompt = lastUserText(request);
    auto name = lineAfter(prompt, "Assignment: ");
    if (name.empty())
        name = "this assignment";
    return "SUMMARY: Complete " + name + " as described on its page.\n"
           "REQUIREMENTS:\n- Read the instructions on the assignment page\n- Cover every part of the prompt\n"
           "- Submit before the due date\n"
           "MATERIALS:\n- The assignment page\n- Your course notes\n"
           "APPROACH: Start with an outline of the required parts, then fill each in with your notes.\n"
           "TIME: 2-3 hours";
}

std::string studyGuide(const AIRequest &request)
{
    const auto sources = findSources(lastUserText(request));
    std::string out = "# Study Guide\n\n";
    if (sources.empty())
        return out + "No source material was included, so there is nothing to summarise yet.\n";
    for (const auto &source : sources) {
        // Passages of this type are left out of the guide. indexCard and the exam still use them.
        if (source.type == "Semantically Related Material")
            continue;
        out += "## " + source.title + "\n\n";
        const auto points = keySentences(source.text, 4);
        if (points.empty())
            out += "- (no text)\n";
        for (const auto &point : points)
            out += "- " + point + " (Source: " + source.title + ")\n";
        out += "\n";
    }
    return out;
}

std::string indexCard(const AIRequest &request)
{
    const auto sources = findSources(lastUserText(request));
    std::vector<std::string> points;
    for (const auto &source : sources)
        for (const auto &point : keySentences(source.text, 2))
            points.push_back(point);
    if (points.empty())
        points.push_back("No source material was included.");
    // A "FRONT —" section in the system prompt selects the two-sided card. Three points go on the
    // front there, against five on a one-sided card.
    const bool doubleSided = request.systemPrompt.find("FRONT —") != std::string::npos;
    std::string out;
    if (doubleSided) {
        out += "**FRONT — key terms, definitions, and formulas**\n\n";
        for (std::size_t i = 0; i < points.size() && i < 3; ++i)
            out += "- " + points[i] + "\n";
        out += "\n**BACK — common mistakes, mnemonics, and quick reference**\n\n"
               "- Check units and definitions before you answer.\n";
    } else {
        out += "**Key points**\n\n";
        for (std::size_t i = 0; i < points.size() && i < 5; ++i)
            out += "- " + points[i] + "\n";
    }
    return out;
}

// The exam's material: one source per "--- Source:" block and one per review passage
// ("[Title]: text" lines under the exam-review heading), without the closing instruction.
std::vector<SourceRef> examSources(const std::string &userText)
{
    std::string material = userText;
    // Cuts at the last occurrence of the closing instruction, so its wording never becomes source
    // text.
    if (const auto end = material.rfind("\n\nGenerate a practice exam with exactly "); end != std::string::npos)
        material.resize(end);
    std::vector<SourceRef> sources;
    bool inReview = false;
    for (const auto &line : lines(material)) {
        if (line.starts_with("--- ")) {
            // Each "--- " line switches review mode; only the exam-review heading turns it on. The
            // heading lines themselves are skipped here, but findSources below still sees them.
            inReview = line.starts_with("--- Exam Review Material");
            continue;
        }
        if (!inReview || !line.starts_with("[") || line.size() > 4096)
            continue;
        // "[Mitosis]: Cells divide." becomes a Review source titled "Mitosis" with the text "Cells
        // divide.\n". Lines without "]: " are skipped.
        if (const auto close = line.find("]: "); close != std::string::npos)
            sources.push_back({"Review", line.substr(1, close - 1), line.substr(close + 3) + "\n"});
    }
    // Review passages come first, then the "--- Source:" blocks, so a review title becomes the
    // exam topic when one exists.
    for (auto &source : findSources(material))
        sources.push_back(std::move(source));
    return sources;
}

// A worked question in the exam's math notation: a fraction token, LaTeX the app rewrites, and
// Unicode exponents.
json mathQuestion(int number, const std::string &topic)
{
    return {{"number", number},
            {"topic", topic},
            {"difficulty", "medium"},
            {"source", topic},
            {"type", "multiple_choice"},
            {"text", "If x² = 16 and x > 0, what is ⟨frac§x§2⟩ + \\sqrt{9}?"},
            {"choices", json::array({{{"label", "a"}, {"text", "⟨frac§7§2⟩"}},
                                     {{"label", "b"}, {"text", "5"}},
                                     {{"label", "c"}, {"text", "\\frac{11}{2}"}},
                                     {{"label", "d"}, {"text", "x^2 − 3"}}})},
            {"correct_answer", "b"},
            {"explanation", "Correct answer: b) 5. Since x² = 16 and x > 0, x = 4, so ⟨frac§4§2⟩ = 2 and "
                            "\\sqrt{9} = 3, which gives 2 + 3 = 5 (Source: " + topic + ")."}};
}

std::string practiceExam(const AIRequest &request)
{
    int count = 5;
    const auto userText = lastUserText(request);
    for (const auto *text : {&request.systemPrompt, &userText}) {
        // The system prompt is searched first, then the user text. "Generate exactly 12 questions"
        // gives 12. atoi reads at most three characters and the clamp keeps 1 to 50, so "999"
        // gives 50.
        const auto digits = lineAfter(*text, "Generate exactly ");
        if (!digits.empty() && std::isdigit(static_cast<unsigned char>(digits[0]))) {
            count = std::clamp(std::atoi(digits.substr(0, 3).c_str()), 1, 50);
            break;
        }
    }
    std::smatch match;

    auto sources = examSources(userText);
    // Used only when no passage was found: lines such as "• Week 3 (Slides)" supply titles without
    // text.
    static const std::regex listed(R"(^• (.+) \(([^()]+)\)$)");
    if (sources.empty())
        for (const auto &line : lines(userText))
            if (line.starts_with("• ") && line.size() < 512 && std::regex_match(line, match, listed))
                sources.push_back({match[2].str(), match[1].str(), {}});
    const std::string topic = sources.empty() ? std::string("Course Material") : sources.front().title;

    static const char *difficulties[] = {"easy", "medium", "hard"};
    json questions = json::array();
    for (int i = 0; i < count; ++i) {
        // Questions cycle through the sources. With two sources, questions 1, 2 and 3 use sources
        // 0, 1 and 0.
        const auto &source = sources.empty() ? SourceRef{"Material", topic, {}} : sources[i % sources.size()];
        // The second question shows the math notation (the first of a one-question exam).
        if (i == std::min(1, count - 1)) {
            questions.push_back(mathQuestion(i + 1, source.title));
            continue;
        }
        const auto facts = keySentences(source.text, 1);
        const std::string fact = facts.empty() ? source.title + " is part of this course" : facts.front();
        json question = {{"number", i + 1},
                         {"topic", source.title},
                         {"difficulty", difficulties[i % 3]},
                         {"source", source.title}};
        // Every fourth question (numbers 4, 8, …) is true/false, and its answer is always True.
        if (i % 4 == 3) {
            question["type"] = "true_false";
            question["text"] = "True or false: \"" + fact + "\"";
            question["choices"] = json::array({{{"label", "a"}, {"text", "True"}}, {{"label", "b"}, {"text", "False"}}});
            question["correct_answer"] = "a";
            question["explanation"] = "Correct answer: a) True. The statement is quoted from " + source.title
                + "; b) False would contradict the material.";
        } else {
            // Here i % 4 is 0, 1 or 2, so the right answer rotates through a, b and c.
            const std::string correct = std::string(1, "abcd"[i % 4]);
            json choices = json::array();
            std::string correctText;
            for (int c = 0; c < 4; ++c) {
                const std::string label(1, "abcd"[c]);
                const std::string text = label == correct ? fact : "A statement not found in " + source.title;
                if (label == correct)
                    correctText = text;
                choices.push_back({{"label", label}, {"text", text}});
            }
            question["type"] = "multiple_choice";
            question["text"] = "Question " + std::to_string(i + 1) + ": which statement comes from " + source.title + "?";
            question["choices"] = choices;
            question["correct_answer"] = correct;
            question["explanation"] = "Correct answer: " + correct + ") " + correctText + " (Source: " + source.title
                + "). The other choices do not appear in the material.";
        }
        questions.push_back(question);
    }
    return json{{"title", "Practice Exam: " + topic}, {"topic", topic}, {"questions", questions}}.dump();
}

std::string annotations(const AIRequest &request)
{
    // The label is quoted just before "as the page_hint"; the prompt quotes other words earlier.
    std::string pageHint = "Page 1";
    const auto &system = request.systemPrompt;
    // For a system prompt containing `Use "Slide 4" as the page_hint`, the result is "Slide 4".
    // rfind takes the "Use \"" nearest before that phrase.
    if (const auto end = system.find("\" as the page_hint"); end != std::string::npos) {
        if (const auto start = system.rfind("Use \"", end); start != std::string::npos)
            pageHint = system.substr(start + 5, end - start - 5);
    }
    // Without the marker the text is empty, so no sentences are found and the list is empty.
    auto text = after(lastUserText(request), "Here is the text to annotate:\n\n");
    if (const auto end = text.rfind("\n\nReturn only JSON."); end != std::string::npos)
        text.resize(end);
    static const char *types[] = {"key_idea", "question", "new_info"};
    static const char *notes[] = {
        "I think this is the main point of the section, and the rest of the page builds on it.",
        "I'm not sure I follow the logic here, so I want to ask about it in class.",
        "I didn't realize this before reading the passage; it changes how I read the next part."};
    json list = json::array();
    const auto sentences = keySentences(text, 3);
    // keySentences returns at most three sentences, which matches the three entries in types and
    // notes.
    for (std::size_t i = 0; i < sentences.size(); ++i)
        list.push_back({{"type", types[i]}, {"highlight", sentences[i]}, {"note", notes[i]}, {"page_hint", pageHint}});
    return json{{"annotations", list}}.dump();
}

class OfflineProvider final : public AIProvider
{
public:
    AIResult complete(const AIRequest &request) override
    {
        const auto &system = request.systemPrompt;
        const auto prompt = lastUserText(request);
        std::string content;
        // Checks run in order and the first match wins. Exam and annotation requests are
        // recognised by their system prompts. An assignment overview is recognised by a user
        // prompt naming both SUMMARY: and REQUIREMENTS:.
        if (request.config == "practiceExam" || system.find("Generate a practice exam as a JSON object") != std::string::npos)
            content = practiceExam(request);
        else if (system.find("\"annotations\" array") != std::string::npos)
            content = annotations(request);
        else if (prompt.find("SUMMARY:") != std::string::npos && prompt.find("REQUIREMENTS:") != std::string::npos)
            content = assignmentOverview(request);
        else if (request.config == "studyGuide")
            content = studyGuide(request);
        else if (request.config == "indexCard")
            content = indexCard(request);
        else if (request.jsonMode)
            content = json{{"answer", trim(chatAnswer(request))}}.dump();
        else
            content = offlineTutorAnswer(system, prompt);

        // Input usage counts the system prompt plus every message of any role.
        long long input = estimateTokens(system);
        for (const auto &turn : request.messages)
            input += estimateTokens(turn.content);
        // Only the premium flag picks the reported model name.
        return AIReply{content, request.premium ? "offline-premium" : "offline-standard", input,
                       estimateTokens(content)};
    }
};

} // namespace

long long estimateTokens(const std::string &text)
{
    long long words = 0;
    bool inWord = false;
    for (const char c : text) {
        // Counts runs of non-whitespace. "Hello  world\n" is 2 words, and 2 × 1.3 = 2.6 is
        // truncated to 2. Ten words give 13.
        const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return static_cast<long long>(static_cast<double>(words) * 1.3);
}

std::unique_ptr<AIProvider> makeOfflineProvider() { return std::make_unique<OfflineProvider>(); }

std::unique_ptr<AIProvider> makeProvider(const ProviderOptions &options)
{
    // Any other kind, and any unrecognised value, gets the offline provider.
    if (options.kind == ProviderKind::OpenAICompatible)
        return makeOpenAICompatibleProvider(options);
    return makeOfflineProvider();
}

} // namespace backend
