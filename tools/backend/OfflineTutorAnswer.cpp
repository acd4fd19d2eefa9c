// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "backend/OfflineTutorAnswer.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>

namespace backend {

namespace {

// Section headings of the tutor prompt, as the app writes them.
const std::string fileHeader = "\n\nFILE CONTENT (extracted from the downloaded file";
const std::string pdfHeader = "\n\nPDF CONTENT (extracted text from embedded PDF";
const std::string pageHeader = "\n\nCurrent page content (extracted from the web view";
const std::string truncationNote = "\n\n⚠️ [Note: Page content was truncated";
const std::string courseHeader = "\n\nAdditional course material context:\n";
const std::string linkedHeader = "\n\nLinked page content (user-selected from hyperlinks on the current page):\n";

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        out.push_back(line);
    return out;
}

// The text from `start` up to the first of `ends` after it (or the end).
std::string sectionFrom(const std::string &prompt, std::size_t start, const std::vector<std::string> &ends)
{
    std::size_t stop = prompt.size();
    for (const auto &end : ends)
        if (const auto at = prompt.find(end, start); at != std::string::npos)
            stop = std::min(stop, at);
    return prompt.substr(start, stop - start);
}

std::string typeForCategory(const std::string &category)
{
    std::string lower = category;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::pair<const char *, const char *> table[] = {
        {"lecture", "Lecture"},       {"slide", "Lecture"},     {"syllabus", "Syllabus"},
        {"assignment", "Assignment"}, {"discussion", "Discussion"}, {"reading", "Reading"},
        {"textbook", "Reading"},      {"chapter", "Reading"},
    };
    for (const auto &[word, type] : table)
        if (lower.find(word) != std::string::npos)
            return type;
    return "File";
}

std::string lineValue(const std::string &prompt, const std::string &marker)
{
    const auto at = prompt.find(marker);
    if (at == std::string::npos)
        return {};
    const auto start = at + marker.size();
    return trimmed(prompt.substr(start, prompt.find('\n', start) - start));
}

void addPageSource(const std::string &prompt, std::vector<TutorSource> &out)
{
    const std::vector<std::string> ends = {truncationNote, courseHeader, linkedHeader};
    const std::string assignment = lineValue(prompt, "\n• Assignment: ");
    if (auto at = prompt.find(fileHeader); at != std::string::npos) {
        auto body = sectionFrom(prompt, at + fileHeader.size(), ends);
        body = body.substr(std::min(body.size(), body.find('\n') + 1)); // the rest of the header line
        std::string title = "Loaded file";
        if (body.starts_with("File: ")) {
            const auto end = body.find('\n');
            if (const auto name = trimmed(body.substr(6, end - 6)); !name.empty())
                title = name;
            body = end == std::string::npos ? std::string() : body.substr(end + 1);
        }
        out.push_back({"File", title, "Downloaded file", {}, 1, body});
        return;
    }
    for (const auto &[header, detail] : {std::pair{pdfHeader, "Embedded PDF"}, std::pair{pageHeader, "Page text"}}) {
        const auto at = prompt.find(header);
        if (at == std::string::npos)
            continue;
        auto body = sectionFrom(prompt, at + header.size(), ends);
        body = body.substr(std::min(body.size(), body.find('\n') + 1));
        if (assignment.empty())
            out.push_back({"Reading", "Current page", detail, {}, 1, body});
        else
            out.push_back({"Assignment", assignment, detail, {}, 1, body});
        return;
    }
}

void addPassages(const std::string &prompt, std::vector<TutorSource> &out)
{
    // Under the course-material heading; a bare retrieval block (no heading) is read from the top.
    const auto at = prompt.find(courseHeader);
    const auto start = at == std::string::npos ? 0 : at + courseHeader.size();
    const auto block = sectionFrom(prompt, start, {linkedHeader, fileHeader, pdfHeader, pageHeader});
    static const std::regex heading(R"(^--- \[(\d+)\](?: \[HIGH RELEVANCE\])? \[([^\]]+)\] (.+):\s*$)");
    TutorSource *open = nullptr;
    for (const auto &line : splitLines(block)) {
        std::smatch match;
        // Headings are short; long lines are passage text (and would make the matcher recurse deeply).
        if (line.starts_with("--- [") && line.size() < 512 && std::regex_match(line, match, heading)) {
            out.push_back({typeForCategory(match[2].str()), trimmed(match[3].str()), "Passage " + match[1].str(), {},
                           std::stoi(match[1].str().substr(0, 6)), {}});
            open = &out.back();
        } else if (open) {
            open->text += line + "\n";
        }
    }
}

void addLinkedPages(const std::string &prompt, std::vector<TutorSource> &out)
{
    const auto at = prompt.find(linkedHeader);
    if (at == std::string::npos)
        return;
    const auto block = prompt.substr(at + linkedHeader.size());
    static const std::regex heading(R"(^--- Content from: (.*) \((\S+)\) ---$)");
    TutorSource *open = nullptr;
    for (const auto &line : splitLines(block)) {
        std::smatch match;
        if (line.starts_with("--- Content from: ") && line.size() < 2048 && std::regex_match(line, match, heading)) {
            const auto text = trimmed(match[1].str());
            out.push_back({"Reading", text.empty() ? match[2].str() : text, "Linked page", match[2].str(), 1, {}});
            open = &out.back();
        } else if (open) {
            open->text += line + "\n";
        }
    }
}

bool isWordByte(unsigned char c)
{
    return std::isalnum(c) || c >= 0x80;
}

std::set<std::string> words(const std::string &text)
{
    static const std::set<std::string> stopWords = {
        "the", "and", "for", "are", "but", "not", "you", "your", "with", "this", "that", "what", "which", "how",
        "why", "when", "who", "can", "does", "did", "was", "were", "from", "about", "into", "has", "have", "its",
        "is", "of", "to", "in", "on", "a", "an", "me", "my", "i", "it", "be", "do", "there", "their", "they"};
    std::set<std::string> out;
    std::string current;
    auto flush = [&] {
        if (current.size() >= 2 && !stopWords.contains(current))
            out.insert(current);
        current.clear();
    };
    for (const char c : text) {
        if (isWordByte(static_cast<unsigned char>(c)))
            current += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else
            flush();
    }
    flush();
    return out;
}

struct Candidate
{
    std::size_t shared = 0;
    std::size_t source = 0;
    std::size_t position = 0;
    std::string sentence;
};

} // namespace

std::vector<TutorSource> tutorSources(const std::string &systemPrompt)
{
    std::vector<TutorSource> sources;
    addPassages(systemPrompt, sources);
    addPageSource(systemPrompt, sources);
    addLinkedPages(systemPrompt, sources);
    return sources;
}

std::vector<std::string> tutorSentences(const std::string &text)
{
    std::vector<std::string> out;
    std::string current;
    std::string closing; // the delimiter that ends the math being read; empty outside math
    auto flush = [&] {
        auto sentence = trimmed(current);
        current.clear();
        if (sentence.size() >= 3)
            out.push_back(std::move(sentence));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view rest = std::string_view(text).substr(i);
        if (closing.empty()) {
            for (const auto &[open, close] : {std::pair{"$$", "$$"}, std::pair{"\\[", "\\]"}, std::pair{"\\(", "\\)"},
                                              std::pair{"$", "$"}}) {
                const std::string_view opening(open);
                if (rest.starts_with(opening) && (opening != "$" || !rest.starts_with("$ "))) {
                    closing = close;
                    current += opening;
                    i += opening.size() - 1;
                    break;
                }
            }
            if (!closing.empty())
                continue;
            const char c = text[i];
            if (c == '\n') {
                flush();
                continue;
            }
            current += c;
            if ((c == '.' || c == '?' || c == '!') && (i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\n'))
                flush();
        } else {
            if (rest.starts_with(closing) && !(closing == "$" && rest.starts_with("$$"))) {
                current += closing;
                i += closing.size() - 1;
                closing.clear();
                continue;
            }
            current += text[i];
        }
    }
    flush();
    return out;
}

std::string offlineTutorAnswer(const std::string &systemPrompt, const std::string &question)
{
    const auto asked = trimmed(question);
    std::string out = "**Offline answer** to: *" + (asked.empty() ? std::string("your question") : asked) + "*\n\n";
    const auto sources = tutorSources(systemPrompt);
    const auto questionWords = words(asked);

    std::vector<Candidate> candidates;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        const auto sentences = tutorSentences(sources[s].text);
        for (std::size_t p = 0; p < sentences.size(); ++p) {
            const auto &sentence = sentences[p];
            if (sentence.starts_with("--- ") || sentence == "[File Content]" || sentence == "[PDF Content]")
                continue; // the app's own markers
            std::size_t shared = 0;
            for (const auto &word : words(sentences[p]))
                shared += questionWords.contains(word) ? 1 : 0;
            if (shared > 0)
                candidates.push_back({shared, s, p, sentences[p]});
        }
    }
    // Most shared words first; ties in prompt order, so the answer never varies.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.shared > b.shared; });
    if (candidates.size() > 3)
        candidates.resize(3);

    if (candidates.empty()) {
        if (sources.empty())
            return out + "I have no course material for this question yet. You can load additional files using the "
                         "**AI Context** panel in the bottom toolbar.\n";
        return out + "I couldn't find that in your loaded materials. Try loading the relevant file from the AI Context "
                     "panel, or check Canvas directly.\n";
    }

    out += "From your course material:\n\n";
    std::vector<std::size_t> cited;
    for (const auto &candidate : candidates) {
        const auto &source = sources[candidate.source];
        out += "- " + candidate.sentence + " (Source: " + source.title + ", #" + std::to_string(source.number) + ")\n";
        if (std::find(cited.begin(), cited.end(), candidate.source) == cited.end())
            cited.push_back(candidate.source);
    }
    std::sort(cited.begin(), cited.end());
    out += "\nSources:\n";
    for (const auto index : cited) {
        const auto &source = sources[index];
        out += "- [" + source.type + "] " + source.title + " · " + source.detail;
        if (!source.address.empty())
            out += " → " + source.address;
        out += "\n";
    }
    return out;
}

} // namespace backend
