// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Engine/ContentCategorizer.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

using C = ContentCategory;

// `count` words that no rule knows.
QString words(int count, const QString &word = QStringLiteral("word"))
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(word);
    // words(0) yields an empty string; otherwise the copies are joined by single spaces, so the
    // word count equals count.
    return list.join(QLatin1Char(' '));
}

// Builds module references named as given, with ids 1, 2, 3 in call order and the third field set
// to 1 for each.
QList<ModuleReference> modules(std::initializer_list<const char *> names)
{
    QList<ModuleReference> list;
    std::int64_t id = 1;
    for (const char *name : names)
        list.append({id++, QString::fromUtf8(name), 1});
    return list;
}

// One worked case: the inputs to categorize, then the category, sorted tags and exact relevance it
// must yield, with label naming the case in failure output.
struct Example
{
    const char *label;
    QString title;
    QString text;
    ContentSourceType source;
    std::optional<QString> fileName;
    QList<ModuleReference> modules;
    C category;
    QStringList tags;
    double relevance;
};

TEST(RuleBasedCategorizerTest, WorkedExamples)
{
    // Pairs of rows bracket the rules: 99 words with no rule give administrative but 100 give
    // uncategorized, and 101 words score 0.55 against 0.5 at 100. Adding one module raises the
    // syllabus score from 0.65 to 0.7 and the slides score from 0.9 to 0.95. The title in capitals
    // still reaches exam, and a front page becomes a syllabus.
    const Example examples[] = {
        {"empty page", {}, {}, ContentSourceType::page, {}, {}, C::administrative, {"administrative"}, 0.55},
        {"100 words, no rule", {}, words(100), ContentSourceType::page, {}, {}, C::uncategorized, {"uncategorized"}, 0.5},
        {"99 words", {}, words(99), ContentSourceType::page, {}, {}, C::administrative, {"administrative"}, 0.55},
        {"101 words", {}, words(101), ContentSourceType::page, {}, {}, C::uncategorized, {"uncategorized"}, 0.55},
        {"2000 words add nothing", {}, words(2000), ContentSourceType::page, {}, {}, C::uncategorized, {"uncategorized"},
         0.6500000000000001},
        {"syllabus", QStringLiteral("Course Syllabus"), words(50), ContentSourceType::syllabus, {}, {}, C::syllabus,
         {"policy", "syllabus"}, 0.65},
        {"syllabus in a module", QStringLiteral("Course Syllabus"), words(50), ContentSourceType::syllabus, {},
         modules({"Start"}), C::syllabus, {"policy", "syllabus"}, 0.7000000000000001},
        {"slides", QStringLiteral("Week 3 Slides"), words(1200), ContentSourceType::file, QStringLiteral("Week 3 Slides.PPTX"),
         {}, C::lecture, {"lecture", "slides"}, 0.9000000000000001},
        {"slides in a module", QStringLiteral("Week 3 Slides"), words(1200), ContentSourceType::file,
         QStringLiteral("Week 3 Slides.PPTX"), modules({"Start"}), C::lecture, {"lecture", "slides"}, 0.9500000000000002},
        {"a title in capitals", QStringLiteral("MIDTERM REVIEW"), words(10), ContentSourceType::page, {}, {}, C::exam,
         {"exam"}, 0.75},
        {"a front page", {}, words(150), ContentSourceType::frontPage, {}, {}, C::syllabus, {"syllabus"}, 0.7000000000000001},
        {"an announcement", QStringLiteral("Room change"), words(20), ContentSourceType::announcement, {}, {},
         C::announcement, {"announcement"}, 0.55},
        {"a discussion", QStringLiteral("Introduce yourself"), words(300), ContentSourceType::discussion, {}, {},
         C::discussion, {"discussion"}, 0.65},
    };
    const RuleBasedCategorizer categorizer;
    for (const Example &e : examples) {
        // SCOPED_TRACE stamps every failure inside this iteration with the example's label, since
        // all cases share the same assertions.
        SCOPED_TRACE(e.label);
        const Categorization result = categorizer.categorize(e.title, e.text, e.source, e.fileName, e.modules);
        EXPECT_EQ(result.category, e.category);
        EXPECT_EQ(result.tags, e.tags);
        EXPECT_EQ(result.relevanceScore, e.relevance); // the exact double
    }
}

TEST(RuleBasedCategorizerTest, RelevanceScoresAddStepByStep)
{
    struct Case
    {
        C category;
        std::int64_t words;
        bool inModule;
        double expected;
    };
    // Read down the lecture rows, each word-count step passed adds 0.05: 0.75 at 100 words, 0.8 at
    // 101, 0.85 at 501. Being in a module adds 0.05 too, as exam at 1001 words shows with 0.9 and
    // 0.95. EXPECT_EQ compares these doubles with ==, so long tails such as 0.8500000000000001
    // must be reproduced bit for bit.
    const Case cases[] = {
        {C::lecture, 100, false, 0.75},       {C::lecture, 101, false, 0.8},
        {C::lecture, 501, false, 0.8500000000000001}, {C::exam, 1001, false, 0.9000000000000001},
        {C::exam, 1001, true, 0.9500000000000002},    {C::syllabus, 50, true, 0.7000000000000001},
        {C::uncategorized, 0, false, 0.5},    {C::administrative, 5000, false, 0.7000000000000002},
    };
    for (const Case &c : cases) {
        // The trace joins the category's text form and the word count, so a failing row can be
        // identified without an index.
        SCOPED_TRACE(textForm(c.category).toStdString() + " " + std::to_string(c.words));
        EXPECT_EQ(RuleBasedCategorizer::relevanceScore(c.category, c.words, c.inModule), c.expected);
    }
}

TEST(RuleBasedCategorizerTest, RulesCountOncePerStringButOncePerModule)
{
    const RuleBasedCategorizer categorizer;
    // Keeps the source and the file name fixed, so only title, text and modules decide the
    // category.
    const auto category = [&](const QString &title, const QString &text, const QList<ModuleReference> &mods) {
        return categorizer.categorize(title, text, ContentSourceType::page, std::nullopt, mods).category;
    };
    // "hypothesis" gives lab 1.5; one "Week" module gives lecture 1.0, two give 2.0.
    const QString labText = words(150) + QStringLiteral(" hypothesis");
    EXPECT_EQ(category({}, labText, modules({"Week 1"})), C::lab);
    EXPECT_EQ(category({}, labText, modules({"Week 1", "Week 2"})), C::lecture);
    // A title keyword repeated still counts once: exam 3.5 against reading 3.0 + 1.5 + 0.5.
    const QString readingText = QStringLiteral("read chapter ") + words(2000);
    EXPECT_EQ(category(QStringLiteral("quiz quiz reading"), readingText, {}), C::reading);
    EXPECT_EQ(category(QStringLiteral("quiz quiz"), readingText, {}), C::exam);
    // The same text rule twice in the text: still 1.5, below the title's 2.5 for assignment.
    EXPECT_EQ(category(QStringLiteral("Timeline"), words(150) + QStringLiteral(" quiz quiz quiz quiz"), {}), C::syllabus);
}

TEST(RuleBasedCategorizerTest, OnlyTheFirstThreeThousandCharactersAreScanned)
{
    const RuleBasedCategorizer categorizer;
    // Each "é" is an e and a combining accent: one character, two UTF-16 units.
    const auto textWith = [](int before) {
        QString text;
        for (int i = 0; i < before; ++i)
            text += QStringLiteral("e\u0301");
        // The marker goes after all the accents and a space, so QUIZ begins at character before +
        // 2.
        return text + QStringLiteral(" QUIZ");
    };
    const auto result = [&](const QString &text) {
        return categorizer.categorize({}, text, ContentSourceType::page, std::nullopt, {}).category;
    };
    // Worked: 2990 accented letters, a space and QUIZ end at character 2995 but at UTF-16 unit
    // 5985, so finding exam here shows the limit is counted in characters, not code units.
    EXPECT_EQ(result(textWith(2990)), C::exam) << "inside the first 3,000 characters (and in capitals)";
    // With 3000 accented letters QUIZ starts at character 3002, past the cut, and the short text
    // falls back to administrative, as in the 99-word example.
    EXPECT_EQ(result(textWith(3000)), C::administrative) << "after them";
    // Words past the cut still count for length: 2,001 words add to lecture and reading.
    const QString longText = QStringLiteral("hypothesis ") + words(2000);
    // hypothesis stands first, so the lab rule is met inside the scanned part, while the word
    // count covers the whole text.
    EXPECT_EQ(categorizer.categorize({}, longText, ContentSourceType::page, std::nullopt, {}).relevanceScore, 0.8500000000000001)
        << "lab, 2,001 words";
}

TEST(RuleBasedCategorizerTest, ClassesKnowUnicode)
{
    const RuleBasedCategorizer categorizer;
    const auto result = [&](const QString &title) {
        return categorizer.categorize(title, words(150), ContentSourceType::page, std::nullopt, {});
    };
    // "test\b" needs a word boundary: "é" is a letter, so "Testé" is no test.
    EXPECT_EQ(result(QStringLiteral("Test")).category, C::exam);
    EXPECT_EQ(result(QStringLiteral("Testé")).category, C::uncategorized);
    // "\s" takes a no-break space.
    const Categorization problemSet = result(QStringLiteral("Problem\u00A0Set 4"));
    EXPECT_EQ(problemSet.category, C::assignment);
    // The tag list may hold more than the category's own name: homework appears beside the
    // assignment category.
    EXPECT_TRUE(problemSet.tags.contains(QStringLiteral("homework")));
    // "\d" in "week\s*\d+" takes other digits too (Arabic-Indic three).
    EXPECT_EQ(result(QStringLiteral("Week \u0663")).category, C::lecture);
}

TEST(RuleBasedCategorizerTest, TagsAreDistinctAndSorted)
{
    const RuleBasedCategorizer categorizer;
    // The title is built to set off several rules at once, and the pptx file name adds slides, so
    // the tag checks below run on a list with many entries.
    const Categorization result = categorizer.categorize(QStringLiteral("Lab 2 Report: Final Project Proposal Rubric"),
                                                         words(30), ContentSourceType::assignment,
                                                         QStringLiteral("lab2.pptx"), {});
    QStringList sorted = result.tags;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(result.tags, sorted);
    // Building a QSet drops duplicates, so equal sizes mean that no tag appears twice.
    EXPECT_EQ(QSet<QString>(result.tags.begin(), result.tags.end()).size(), result.tags.size());
    EXPECT_TRUE(result.tags.contains(QStringLiteral("project")));
    EXPECT_TRUE(result.tags.contains(QStringLiteral("slides")));
    // The category's own text form must be among the tags.
    EXPECT_TRUE(result.tags.contains(textForm(result.category)));
}

} // namespace
