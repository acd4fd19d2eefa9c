// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "PracticeExam/ExamPrompts.h"

#include <gtest/gtest.h>

namespace {

// Pins the prompts and request settings of practice-exam generation: exam size and difficulty mix
// by familiarity, the exact user prompt, the sections and ending of the system prompt, which
// related passages are kept, how content is cut to its limit, and the request configuration. The
// two helpers build a course 42 material whose id equals its title, and a retrieval passage with a
// title, text and chunk id. Tests compare whole strings or fixed heads and tails, so wording
// changes must be copied here.
StudyMaterialItem material(const QString &title, StudyMaterialItem::MaterialType type, std::optional<QString> content,
                           qint64 courseId = 42)
{
    StudyMaterialItem item;
    item.id = title;
    item.title = title;
    item.type = type;
    item.courseId = courseId;
    item.content = std::move(content);
    return item;
}

RetrievalResult passage(const QString &title, const QString &text, const QString &chunkId)
{
    RetrievalResult result;
    result.title = title;
    result.chunkText = text;
    result.chunkId = chunkId;
    return result;
}

} // namespace

TEST(ExamPrompts, SizeAndMixFollowFamiliarity)
{
    struct Case
    {
        double familiarity;
        qint64 count;
        const char *mix;
    };
    // Bands start at 0.2, 0.4, 0.6 and 0.8, each bound inclusive, so 0.19 stays in the lowest
    // band; 0.4 and 0.6 share 15 questions but not the mix.
    const Case cases[] = {
        {0.0, 10, "70% easy, 25% medium, 5% hard"},   {0.19, 10, "70% easy, 25% medium, 5% hard"},
        {0.2, 12, "40% easy, 45% medium, 15% hard"},  {0.4, 15, "20% easy, 50% medium, 30% hard"},
        {0.6, 15, "10% easy, 40% medium, 50% hard"},  {0.8, 20, "5% easy, 25% medium, 70% hard"},
        {1.0, 20, "5% easy, 25% medium, 70% hard"},
    };
    for (const auto &c : cases) {
        const auto size = ExamPrompts::examSize(c.familiarity);
        EXPECT_EQ(size.questionCount, c.count) << c.familiarity;
        EXPECT_EQ(size.difficultyMix, QString::fromLatin1(c.mix)) << c.familiarity;
    }
}

TEST(ExamPrompts, UserPromptIsExact)
{
    const QList<StudyMaterialItem> materials = {
        material(QStringLiteral("Week 3 Slides"), StudyMaterialItem::MaterialType::file, QStringLiteral("Mean and median.")),
        material(QStringLiteral("Syllabus"), StudyMaterialItem::MaterialType::syllabus, std::nullopt),
    };
    // A material without content gets no source block, and the passages follow under the
    // related-passages heading as [title]: text.
    const QString content = ExamPrompts::content({passage("Review", "Know the median.", "c1")}, materials);
    EXPECT_EQ(content, QStringLiteral("--- Source: Week 3 Slides (File) ---\nMean and median.\n\n"
                                      "--- Related Course Passages (supporting context only: every question is on "
                                      "the selected materials above) ---\n"
                                      "[Review]: Know the median."));
    // 0.29 shows as 28% because 0.29 × 100 is just below 29 in floating point and the percentage
    // is cut, not rounded; the same 0.29 falls in the 12-question band.
    EXPECT_EQ(ExamPrompts::userPrompt(materials, QStringLiteral("Beginner"), 0.29, content),
              QStringLiteral("The student has selected the following course materials:\n"
                             "• Week 3 Slides (File)\n• Syllabus (Syllabus)\n\n"
                             "Student's self-assessed familiarity: Beginner (28%)\n\n"
                             "Here is the content from the selected materials. Each block is labeled with its source — "
                             "include the source name in each question's \"source\" field:\n\n") +
                  content +
                  QStringLiteral("\n\nGenerate a practice exam with exactly 12 questions on the selected materials. "
                                 "If a selected material is an exam review or practice test, weight its topics "
                                 "heavily. Remember: respond ONLY with valid JSON, no markdown code fences, no extra "
                                 "text."));
}

TEST(ExamPrompts, SystemPromptEndsWithTheDynamicParameters)
{
    const QString prompt = ExamPrompts::systemPrompt(0.6, QStringLiteral("The student is comfortable."));
    EXPECT_TRUE(prompt.startsWith(QStringLiteral(
        "You are an expert academic exam creator. Generate a practice exam as a JSON object.\n\nCRITICAL RULES:\n")));
    // The dynamic parameters close the prompt: the count and mix of the 0.6 band, then the given
    // familiarity sentence.
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("\nDYNAMIC PARAMETERS FOR THIS EXAM:\n- Generate exactly 15 questions.\n"
                                               "- Difficulty mix: 10% easy, 40% medium, 50% hard.\n"
                                               "- The student is comfortable.")));
    for (const char *heading : {"\n\nSOURCE RULES (VERY IMPORTANT):\n", "\n\nEXPLANATION RULES (VERY IMPORTANT):\n",
                                "\n\nMATH/SCIENCE FORMATTING (VERY IMPORTANT — STRUCTURED TOKENS):\n",
                                "\n\nJSON SCHEMA (respond with exactly this structure):\n",
                                "- FOR FRACTIONS: Use the token ⟨frac§numerator§denominator⟩",
                                "- FOR LIMITS: Use the token ⟨lim§variable§approach§body⟩",
                                "- FOR SQUARE ROOTS: Use the token ⟨sqrt§radicand⟩",
                                "- FOR SUMMATION: Use the token ⟨sum§lower§upper⟩",
                                "- FOR INTEGRALS: Use the token ⟨intg§lower§upper⟩",
                                "For true/false questions, use:"})
        EXPECT_TRUE(prompt.contains(QString::fromUtf8(heading))) << heading;
    // The prompt must not mention free_response anywhere.
    EXPECT_FALSE(prompt.contains(QStringLiteral("free_response")));
    // The static part, which is also the request's static system prefix, must not end in a
    // newline.
    EXPECT_FALSE(ExamPrompts::examSystemPrompt().endsWith(QLatin1Char('\n')));
}

TEST(ExamPrompts, PassagesOnceEachAndNotTheSelectedMaterials)
{
    const QList<StudyMaterialItem> materials = {
        material(QStringLiteral("Week 3 Slides"), StudyMaterialItem::MaterialType::file, std::nullopt)};
    // The second c1 and the passage titled like the selected material in another case are both
    // dropped, and the rest keep the order in which they first appeared.
    const QList<RetrievalResult> found = {passage("Midterm Review", "one", "c1"), passage("WEEK 3 SLIDES", "own", "c2"),
                                          passage("Final Review", "two", "c3"), passage("Midterm Review", "one", "c1")};
    const auto kept = ExamPrompts::keptPassages(found, materials);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].chunkId, QStringLiteral("c1"));
    EXPECT_EQ(kept[1].chunkId, QStringLiteral("c3"));
    // Nothing left: no review block at all.
    EXPECT_EQ(ExamPrompts::content({}, materials), QString());
}

// The selected materials are what the exam is about: they come first and keep their text when the
// related passages would fill the prompt, and the prompt asks for questions on them alone.
TEST(ExamPrompts, TheSelectionOutweighsTheRelatedPassages)
{
    const QList<StudyMaterialItem> materials = {
        material(QStringLiteral("Unit 7 Lab"), StudyMaterialItem::MaterialType::page, QStringLiteral("Titration steps.")),
        material(QStringLiteral("Unit 7 Practice Problems"), StudyMaterialItem::MaterialType::file,
                 QStringLiteral("Buffer problems.")),
    };
    QList<RetrievalResult> passages;
    // Twenty passages of 4000 characters give 80000 characters of passages to fill the prompt.
    for (int i = 0; i < 20; ++i)
        passages.append(passage("Exam Review Hub", QString(4000, QLatin1Char('r')), QString::number(i)));
    const QString content = ExamPrompts::content(passages, materials);
    // The content is cut to exactly contentLimit, and since both selected blocks and the heading
    // stand whole at the start, the cut falls inside the passages.
    EXPECT_EQ(content.size(), ExamPrompts::contentLimit);
    EXPECT_TRUE(content.startsWith(QStringLiteral("--- Source: Unit 7 Lab (Page) ---\nTitration steps.\n\n"
                                                  "--- Source: Unit 7 Practice Problems (File) ---\nBuffer problems.\n\n")
                                   + ExamPrompts::relatedPassagesHeading));
    const QString system = ExamPrompts::examSystemPrompt();
    EXPECT_TRUE(system.contains(QStringLiteral("every question tests a topic of a selected material")));
    EXPECT_FALSE(system.contains(QStringLiteral("PRIORITIZE")));
    EXPECT_FALSE(content.contains(QStringLiteral("PRIORITIZE")));
}

TEST(ExamPrompts, ContentIsCutInUserPerceivedCharacters)
{
    // "é" as e + combining accent: one character, two code units.
    QString text;
    // Each iteration adds one accented letter made of two code units, 120000 units in all, enough
    // to be cut.
    for (int i = 0; i < 60000; ++i)
        text += QStringLiteral("e\u0301");
    const auto materials = QList<StudyMaterialItem>{
        material(QStringLiteral("Notes"), StudyMaterialItem::MaterialType::page, text)};
    const QString content = ExamPrompts::content({}, materials);
    const QString header = QStringLiteral("--- Source: Notes (Page) ---\n");
    EXPECT_TRUE(content.startsWith(header));
    // The limit counts characters: each header code unit counts once, and each accented letter
    // counts once but takes two code units, so the content holds contentLimit minus the header's
    // length in letters.
    EXPECT_EQ(content.size(), header.size() + (ExamPrompts::contentLimit - header.size()) * 2);
    const QString prompt = ExamPrompts::userPrompt(materials, QStringLiteral("Expert"), 1.0, content);
    // The prompt still ends with its closing instruction after the long content.
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("no markdown code fences, no extra text.")));
}

TEST(ExamPrompts, RequestConfiguration)
{
    // These settings back the generation tests: a cache TTL of 0 so every exam is asked afresh,
    // JSON mode, the reasoning tier, no routing, and the static system prompt as the prefix.
    const AIRequestConfig config = ExamPrompts::requestConfig();
    EXPECT_EQ(config.backendConfig, QStringLiteral("practiceExam"));
    EXPECT_EQ(config.responseCacheTTL, 0);
    EXPECT_EQ(config.maxTokens, 8192);
    EXPECT_EQ(config.maxRetries, 3);
    EXPECT_EQ(config.timeout, 300);
    EXPECT_TRUE(config.jsonMode);
    EXPECT_EQ(config.modelTier, ModelTier::reasoning);
    EXPECT_EQ(config.staticSystemPrefix, ExamPrompts::examSystemPrompt());
    EXPECT_FALSE(config.routing);
}
