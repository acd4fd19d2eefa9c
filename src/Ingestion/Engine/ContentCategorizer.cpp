// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Engine/ContentCategorizer.h"

#include "Ingestion/Engine/WordCount.h"
#include "Ingestion/Parsers/ContentParser.h"
#include "Platform/Graphemes.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <array>
#include <vector>

namespace {

using C = ContentCategory;

// One compiled pattern together with the category and weight it adds when it matches.
struct Rule
{
    QRegularExpression pattern;
    ContentCategory category;
    double weight;
    // Only the title table sets tags. In the other tables the RuleEntry default leaves this null.
    const char *tag; // title rules only; nullptr: none
};

struct RuleEntry
{
    const char *pattern;
    ContentCategory category;
    double weight;
    const char *tag = nullptr;
};

// Turns the literal table entries into compiled rules, keeping their order. Order matters only for
// the tags that title rules insert.
std::vector<Rule> compile(std::initializer_list<RuleEntry> entries)
{
    std::vector<Rule> rules;
    for (const RuleEntry &entry : entries) {
        // \s, \d and \b must know Unicode: titles and texts are not ASCII-only.
        Rule rule{QRegularExpression(QString::fromUtf8(entry.pattern), QRegularExpression::UseUnicodePropertiesOption),
                  entry.category, entry.weight, entry.tag};
        // Compiles the pattern now instead of at its first match.
        rule.pattern.optimize();
        rules.push_back(std::move(rule));
    }
    return rules;
}

// Four rule tables, applied in turn to the title, file name, module names and the start of the
// text. Patterns are searched anywhere in the lower-cased input, not anchored. For example,
// "chapter 5" matches both the lecture rule for "chapter\s*\d+" at 1.5 and the reading rule for
// "chapter" at 3.0, so reading leads.
struct RuleTables
{
    std::vector<Rule> title = compile({
        {"(lecture|lect\\.?|class\\s*notes?|slide|presentation)", C::lecture, 3.5, "lecture"},
        {"(week\\s*\\d+|module\\s*\\d+|unit\\s*\\d+|chapter\\s*\\d+|ch\\.?\\s*\\d+)", C::lecture, 1.5},
        {"(topic|overview|introduction|summary)", C::lecture, 1.0},
        {"(reading|article|textbook|excerpt|passage|chapter)", C::reading, 3.0, "reading"},
        {"(required\\s*reading|supplemental|additional\\s*reading)", C::reading, 3.5, "reading"},
        {"(homework|hw\\s*\\d|problem\\s*set|pset|worksheet)", C::assignment, 3.5, "homework"},
        {"(assignment|submit|submission|due\\s*date)", C::assignment, 2.5, "assignment"},
        {"(rubric|grading\\s*criteria|scoring)", C::assignment, 2.0, "rubric"},
        {"(exam|midterm|final|test\\b|quiz)", C::exam, 3.5, "exam"},
        {"(study\\s*guide|review\\s*sheet|practice\\s*(test|exam|quiz|problem))", C::exam, 3.5, "study-guide"},
        {"(formula\\s*sheet|cheat\\s*sheet|reference\\s*sheet)", C::reference, 3.0, "reference-sheet"},
        {"(lab\\s*\\d|laboratory|experiment|lab\\s*report|lab\\s*manual)", C::lab, 3.5, "lab"},
        {"(pre-?lab|post-?lab|lab\\s*procedure)", C::lab, 3.0, "lab"},
        {"(project|capstone|portfolio|milestone|deliverable)", C::project, 3.0, "project"},
        {"(proposal|final\\s*project|group\\s*project)", C::project, 3.0, "project"},
        {"(glossary|vocabulary|key\\s*terms|definitions|formula)", C::reference, 3.0, "reference"},
        {"(reference|resource|appendix|supplement)", C::reference, 2.0, "reference"},
        {"(tutorial|how\\s*to|guide|walkthrough|step-by-step)", C::tutorial, 3.0, "tutorial"},
        {"(instructions?|setup|getting\\s*started|install)", C::tutorial, 2.0, "tutorial"},
        {"(syllabus|course\\s*polic|academic\\s*integrity|honor\\s*code)", C::syllabus, 3.5, "policy"},
        {"(schedule|calendar|timeline|important\\s*dates)", C::syllabus, 2.5, "schedule"},
        {"(office\\s*hours|contact|grading\\s*policy|attendance)", C::administrative, 3.0, "logistics"},
        {"(discussion\\s*board|forum|peer\\s*review|respond)", C::discussion, 2.5, "discussion"},
        {"(video|recording|transcript|podcast|webinar)", C::media, 3.0, "media"},
    });
    // File-name rules add points but no tags. An empty name matches none of them, because every
    // alternative needs at least one letter.
    std::vector<Rule> fileName = compile({
        {"(slide|ppt|presentation)", C::lecture, 2.5},
        {"(lecture|lect)", C::lecture, 2.5},
        {"(homework|hw|assignment|assgn)", C::assignment, 2.0},
        {"(exam|quiz|test|midterm|final)", C::exam, 2.5},
        {"(lab|experiment)", C::lab, 2.0},
        {"(syllabus)", C::syllabus, 3.0},
        {"(rubric)", C::assignment, 2.0},
        {"(reading|article|chapter)", C::reading, 2.0},
        {"(project|proposal)", C::project, 2.0},
    });
    // Applied once per module the item is listed in, so weights add up. An item in two modules
    // named "Week 1" and "Week 2" gets lecture 1.0 + 1.0.
    std::vector<Rule> module = compile({
        {"(lecture|week|unit|module|class)", C::lecture, 1.0},
        {"(reading|text)", C::reading, 1.0},
        {"(assignment|homework|hw)", C::assignment, 1.0},
        {"(exam|quiz|test|midterm|final)", C::exam, 1.5},
        {"(lab)", C::lab, 1.0},
        {"(project)", C::project, 1.0},
        {"(resource|reference|supplement)", C::reference, 1.0},
    });
    // Each rule counts at most once, however often its words occur in the scanned text.
    std::vector<Rule> text = compile({
        {"(submit|due by|deadline|turn in|upload)", C::assignment, 1.5},
        {"(points|rubric|criteria|grading|graded)", C::assignment, 1.0},
        {"(read chapter|assigned reading|textbook)", C::reading, 1.5},
        {"(exam|quiz|test on|midterm|final exam)", C::exam, 1.5},
        {"(hypothesis|experiment|procedure|data collection|lab\\s*report)", C::lab, 1.5},
        {"(office hours|instructor|professor|ta\\b|teaching assistant)", C::administrative, 1.0},
        {"(attendance|participation|academic integrity|plagiarism)", C::administrative, 1.5},
        {"(learning objectives|course goals|by the end of)", C::syllabus, 1.5},
        {"(discuss|reply to|respond to|peer)", C::discussion, 1.0},
        {"(click|watch|video|link|url)", C::media, 0.5},
    });
};

// Built once on first use. C++ makes that initialisation of the static local thread-safe, so every
// later call reuses the same compiled tables.
const RuleTables &rules()
{
    static const RuleTables tables;
    return tables;
}

// The score map: only categories that received points take part in the vote.
class Scores
{
public:
    // Indexes by the enum's numeric value, which relies on the cases being numbered 0 to 13 in the
    // order of allContentCategories. The category is marked present even when its weight is zero.
    void add(ContentCategory category, double weight)
    {
        const auto i = std::size_t(category);
        m_present[i] = true;
        m_values[i] += weight;
    }
    // The highest total; between equal totals the category declared first.
    std::optional<ContentCategory> winner() const
    {
        // Categories are scanned in declaration order and replaced only on a strictly greater
        // total, so the earlier one keeps a tie. With lecture 0.5 and reading 0.5, lecture wins.
        std::optional<ContentCategory> best;
        for (ContentCategory category : allContentCategories) {
            const auto i = std::size_t(category);
            if (m_present[i] && (!best || m_values[i] > m_values[std::size_t(*best)]))
                best = category;
        }
        // Empty only when nothing added any score.
        return best;
    }

private:
    std::array<double, allContentCategories.size()> m_values{};
    std::array<bool, allContentCategories.size()> m_present{};
};

// The starting relevance of each winning category, before the length and module bonuses are added.
double baseScore(ContentCategory category)
{
    switch (category) {
    case C::lecture:
    case C::exam: return 0.75;
    case C::reading:
    case C::assignment:
    case C::lab:
    case C::project: return 0.70;
    case C::syllabus:
    case C::reference:
    case C::tutorial: return 0.65;
    case C::discussion:
    case C::media: return 0.60;
    case C::announcement:
    case C::administrative: return 0.55;
    case C::uncategorized: return 0.50;
    }
    return 0.50;
}

} // namespace

// For example, a lecture of 600 words that sits in a module gets 0.75 + 0.05 + 0.05 + 0.05 = 0.90.
// At exactly 100 words no length bonus is added, because each threshold is strict.
double RuleBasedCategorizer::relevanceScore(ContentCategory category, std::int64_t wordCount, bool inModule)
{
    // One addition after another, in this order: the stored doubles depend on it.
    double score = baseScore(category);
    if (wordCount > 100)
        score += 0.05;
    if (wordCount > 500)
        score += 0.05;
    if (wordCount > 1000)
        score += 0.05;
    if (inModule)
        score += 0.05;
    return std::min(score, 1.0);
}

// Adds weighted votes from the source type, title, file name and extension, module names, the
// start of the text and the word count. The highest total wins. Tags come from the source type,
// matched title rules, slide extensions and the winner's text form. For example, an assignment
// titled "Homework 3" scores assignment 3.0 + 3.5 and returns the tags ["assignment", "homework"].
Categorization RuleBasedCategorizer::categorize(const QString &title, const QString &text, ContentSourceType sourceType,
                                                const std::optional<QString> &fileName,
                                                const QList<ModuleReference> &modules) const
{
    const RuleTables &tables = rules();
    const QString lowerTitle = title.toLower();
    // Lower-casing keeps grapheme boundaries, so only a little more than the scanned part needs it.
    const QString scannedText =
        Graphemes::truncated(Graphemes::truncated(text, scannedTextLength + 64).toLower(), scannedTextLength);
    const QString lowerFileName = fileName ? fileName->toLower() : QString();
    // Words are counted over the whole text, not only over the scanned prefix.
    const std::int64_t words = WordCount::of(text);

    Scores scores;
    QSet<QString> tags;
    // Only these source types give a starting vote. A front page votes for syllabus and
    // administrative but adds no tag.
    switch (sourceType) {
    case ContentSourceType::syllabus:
        scores.add(C::syllabus, 4.0);
        tags.insert(QStringLiteral("syllabus"));
        break;
    case ContentSourceType::assignment:
        scores.add(C::assignment, 3.0);
        tags.insert(QStringLiteral("assignment"));
        break;
    case ContentSourceType::discussion:
        scores.add(C::discussion, 2.5);
        tags.insert(QStringLiteral("discussion"));
        break;
    case ContentSourceType::announcement:
        scores.add(C::announcement, 3.0);
        tags.insert(QStringLiteral("announcement"));
        break;
    case ContentSourceType::frontPage:
        scores.add(C::syllabus, 1.5);
        scores.add(C::administrative, 1.0);
        break;
    case ContentSourceType::page:
    case ContentSourceType::file:
    case ContentSourceType::moduleHeader:
        break;
    }

    // The title is checked against every title rule, not just the first match, so one title can
    // vote for several categories and add several tags.
    for (const Rule &rule : tables.title) {
        if (rule.pattern.match(lowerTitle).hasMatch()) {
            scores.add(rule.category, rule.weight);
            if (rule.tag)
                tags.insert(QString::fromLatin1(rule.tag));
        }
    }
    for (const Rule &rule : tables.fileName)
        if (rule.pattern.match(lowerFileName).hasMatch())
            scores.add(rule.category, rule.weight);

    // Slide formats get an extra lecture vote on top of any file-name rule that matched.
    const QString extension = ContentParser::lowercaseExtension(lowerFileName);
    if (extension == QLatin1String("pptx") || extension == QLatin1String("ppt") || extension == QLatin1String("key")) {
        scores.add(C::lecture, 1.5);
        tags.insert(QStringLiteral("slides"));
    }

    for (const ModuleReference &module : modules) {
        const QString name = module.moduleName.toLower();
        for (const Rule &rule : tables.module)
            if (rule.pattern.match(name).hasMatch())
                scores.add(rule.category, rule.weight);
    }
    for (const Rule &rule : tables.text)
        if (rule.pattern.match(scannedText).hasMatch())
            scores.add(rule.category, rule.weight);

    // Words from 100 to 2000 inclusive change no score here.
    if (words > 2000) {
        scores.add(C::lecture, 0.5);
        scores.add(C::reading, 0.5);
    } else if (words < 100) {
        scores.add(C::administrative, 0.5);
        scores.add(C::announcement, 0.3);
    }

    // With no votes at all the item is uncategorized. For example, a 500-word page that matches
    // nothing gets relevance 0.50 + 0.05 = 0.55.
    const ContentCategory winner = scores.winner().value_or(C::uncategorized);
    tags.insert(textForm(winner));
    // Sorting gives a stable tag order, since QSet iteration order is unspecified. The set has
    // already merged duplicates, such as "lab" from two title rules.
    QStringList sortedTags(tags.begin(), tags.end());
    std::sort(sortedTags.begin(), sortedTags.end());
    // The module bonus depends only on whether any module is listed, not on how many.
    return {winner, sortedTags, relevanceScore(winner, words, !modules.isEmpty())};
}
