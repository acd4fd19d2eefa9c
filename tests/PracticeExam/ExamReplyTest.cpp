// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "PracticeExam/ExamReply.h"
#include "PracticeExam/MathNormalizer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

json question(int number = 1)
{
    return json{{"number", number},
                {"text", "What is $x^2$ at 3?"},
                {"type", "multiple_choice"},
                {"choices", json::array({{{"label", "a"}, {"text", "\\frac{1}{2}"}}, {{"label", "b"}, {"text", "9"}}})},
                {"correct_answer", "b"},
                {"explanation", "Correct answer: b) 9. x^2 = 9"},
                {"topic", "Powers"},
                {"difficulty", "easy"},
                {"source", "Week 1"}};
}

QString reply(const json &questions)
{
    return QString::fromStdString(json{{"title", "Practice Exam: $x$"}, {"topic", "Algebra"}, {"questions", questions}}.dump());
}

} // namespace

TEST(ExamReply, DecodesQuestionsAndNormalisesOnlyTheirTexts)
{
    const auto exam = ExamReply::parse(reply(json::array({question(7), question(7)})));
    ASSERT_TRUE(exam) << exam.error().toStdString();
    EXPECT_EQ(exam->title, QStringLiteral("Practice Exam: $x$")); // titles are not normalised
    ASSERT_EQ(exam->questions.size(), 2);
    const ExamQuestion &q = exam->questions.first();
    EXPECT_EQ(q.number, 7);
    EXPECT_EQ(q.text, QStringLiteral("What is x² at 3?"));
    ASSERT_TRUE(q.choices);
    EXPECT_EQ(q.choices->at(0).text, QStringLiteral("⟨frac§1§2⟩"));
    EXPECT_EQ(q.choices->at(0).label, QStringLiteral("a"));
    EXPECT_EQ(q.explanation, QStringLiteral("Correct answer: b) 9. x² = 9"));
    EXPECT_EQ(q.difficulty, ExamQuestion::Difficulty::easy);
    // Same number, still two questions with their own ids.
    EXPECT_NE(exam->questions[0].id, exam->questions[1].id);
    EXPECT_FALSE(q.id.isNull());
    EXPECT_EQ(q.id.version(), QUuid::Random);
}

TEST(ExamReply, TypeAndDifficultyFallBackAfterLowerCasing)
{
    struct Case
    {
        const char *type;
        ExamQuestion::QuestionType expected;
    };
    for (const auto &c : {Case{"TRUE_FALSE", ExamQuestion::QuestionType::trueFalse},
                          Case{"free_response", ExamQuestion::QuestionType::freeResponse},
                          Case{"short_answer", ExamQuestion::QuestionType::multipleChoice},
                          Case{"true/false", ExamQuestion::QuestionType::multipleChoice}})
        EXPECT_EQ(ExamReply::questionType(c.type), c.expected) << c.type;
    EXPECT_EQ(ExamReply::difficulty("Hard"), ExamQuestion::Difficulty::hard);
    EXPECT_EQ(ExamReply::difficulty(""), ExamQuestion::Difficulty::medium);
    EXPECT_EQ(ExamReply::difficulty(" easy"), ExamQuestion::Difficulty::medium);
}

TEST(ExamReply, ChoicesAbsentNullAndEmptyDiffer)
{
    json absent = question(), null = question(), empty = question();
    absent.erase("choices");
    null["choices"] = nullptr;
    empty["choices"] = json::array();
    const auto exam = ExamReply::parse(reply(json::array({absent, null, empty})));
    ASSERT_TRUE(exam);
    EXPECT_FALSE(exam->questions[0].choices);
    EXPECT_FALSE(exam->questions[1].choices);
    ASSERT_TRUE(exam->questions[2].choices);
    EXPECT_TRUE(exam->questions[2].choices->isEmpty());
}

TEST(ExamReply, StrictDecodingFailsTheWholeReply)
{
    const auto without = [](const char *key) {
        json q = question();
        q.erase(key);
        return reply(json::array({question(), q}));
    };
    const auto with = [](const char *key, json value) {
        json q = question();
        q[key] = std::move(value);
        return reply(json::array({q}));
    };
    json badChoice = question();
    badChoice["choices"][1]["label"] = 2;
    const QString cases[] = {
        without("topic"),
        without("explanation"),
        without("number"),
        with("number", "1"),
        with("number", 1.5),
        with("difficulty", nullptr),
        with("choices", "a, b"),
        reply(json::array({badChoice})),
        QString::fromStdString(json{{"title", "T"}, {"questions", json::array({question()})}}.dump()),
        QStringLiteral("[]"),
        QStringLiteral("not json"),
    };
    for (const auto &text : cases) {
        const auto exam = ExamReply::parse(text);
        ASSERT_FALSE(exam) << text.toStdString();
        EXPECT_FALSE(exam.error().isEmpty()) << text.toStdString();
    }
    // No questions: no exam, and nothing to report as a decoding error.
    const auto none = ExamReply::parse(reply(json::array()));
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().isEmpty());
}

TEST(ExamReply, StripCodeFences)
{
    const QString object = QStringLiteral("{\"a\": 1}");
    struct Case
    {
        QString input, output;
    };
    const Case cases[] = {
        {QStringLiteral("```json\n{\"a\": 1}\n```"), object},
        {QStringLiteral("  ```\n{\"a\": 1}\n```  "), object},
        {QStringLiteral("```JSON\n{\"a\": 1}\n```"), object},
        {QStringLiteral("Here is your exam: {\"a\": 1} Good luck!"), object},
        {QStringLiteral("no braces at all"), QStringLiteral("no braces at all")},
        // Reversed braces hold no object: the trimmed text comes back.
        {QStringLiteral("  } then { \n"), QStringLiteral("} then {")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExamReply::stripCodeFences(c.input), c.output) << c.input.toStdString();
}

// Question texts as a model writes them inside the JSON string: LaTeX with single backslashes is
// found and escaped, and the escaped reply decodes to the text the model meant; real escapes
// (line breaks before words, quotes, Unicode) keep their meaning.
TEST(ExamReply, SingleBackslashLatexIsEscapedToWhatTheModelMeant)
{
    struct Case
    {
        const char *inJson; // between the quotes of "text"
        const char *meant;
        bool latex;
    };
    const Case cases[] = {
        {R"(\sqrt{16})", R"(\sqrt{16})", true},
        {R"(\(x + 1\))", R"(\(x + 1\))", true},
        {R"(\frac{1}{2})", R"(\frac{1}{2})", true},
        {R"(\theta = \pi)", R"(\theta = \pi)", true},
        {R"(a \neq b)", R"(a \neq b)", true},
        {R"(\nabla f)", R"(\nabla f)", true},
        {R"(3 \times 4)", R"(3 \times 4)", true},
        {R"(\left( x \right))", R"(\left( x \right))", true},
        {R"(\beta \binom{n}{k})", R"(\beta \binom{n}{k})", true},
        {R"(\uparrow)", R"(\uparrow)", true},
        {R"(Step 1\nThen divide)", "Step 1\nThen divide", false},
        {R"(a\tb)", "a\tb", false},
        {R"(line\r\nbreak)", "line\r\nbreak", false},
        {R"(\\frac{1}{2})", R"(\frac{1}{2})", false},
        {R"(x\u00b2 and \"quoted\" a\/b)", "x\u00b2 and \"quoted\" a/b", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inJson);
        const QString raw = QStringLiteral(R"({"title": "T", "topic": "T", "questions": [{"number": 1, "text": ")")
            + QString::fromUtf8(c.inJson)
            + QStringLiteral(R"(", "type": "true_false", "correct_answer": "a", "explanation": "e", "topic": "t", )"
                             R"("difficulty": "easy"}]})");
        EXPECT_EQ(ExamReply::hasUnescapedLatex(raw), c.latex);
        const auto exam = ExamReply::parse(ExamReply::escapedLatex(raw));
        ASSERT_TRUE(exam) << exam.error().toStdString();
        EXPECT_EQ(exam->questions.first().text, MathNormalizer::normalize(QString::fromUtf8(c.meant)));
    }
}
