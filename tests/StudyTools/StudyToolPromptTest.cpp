// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StudyTools/StudyToolPrompt.h"

#include <QLocale>

#include <clocale>

#include <gtest/gtest.h>

using Type = StudyMaterialItem::MaterialType;

namespace {

// The id is derived from the title, so distinct titles give distinct ids. A nullopt content stands
// for a material that has no text.
StudyMaterialItem material(const QString &title, std::optional<QString> content, Type type = Type::page)
{
    return StudyMaterialItem{QStringLiteral("id_") + title, title, type, 1, QStringLiteral("Course"), content, std::nullopt};
}

} // namespace

// The label, the instruction and the percent do not share cut points: at 0.17 the label is
// Beginner while the instruction is still brand new. The percent rounds rather than truncates, so
// 0.29 gives 29 despite the float product 28.999… and 0.1499999999 gives 15.
TEST(StudyToolPrompt, FamiliarityBandsOnTheSnappedValue)
{
    const struct
    {
        double value;
        const char *label;
        const char *instructionStart;
        int percent;
    } cases[] = {
        {0.0, "Brand new", "The student is brand new", 0},
        {0.17, "Beginner", "The student is brand new", 17},
        {0.29, "Beginner", "The student is a beginner", 29}, // 0.29 * 100 is 28.999…
        {0.3, "Beginner", "The student is a beginner", 30},
        {0.1499999999, "Beginner", "The student is brand new", 15},
        {0.55, "Comfortable", "The student has moderate", 55},
        {0.75, "Confident", "The student is fairly comfortable", 75},
        {0.85, "Confident", "The student considers themselves an expert", 85},
        {1.0, "Expert", "The student considers themselves an expert", 100},
        {-0.5, "Expert", "The student considers themselves an expert", -50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(StudyToolPrompt::familiarityLabel(c.value), QString::fromUtf8(c.label));
        EXPECT_TRUE(StudyToolPrompt::familiarityInstruction(c.value).startsWith(QString::fromUtf8(c.instructionStart)));
        EXPECT_EQ(StudyToolPrompt::familiarityPercent(c.value), c.percent);
    }
}

// A practice exam uses exactly the study guide configuration; only index cards get their own.
TEST(StudyToolPrompt, RequestConfigurationPerTool)
{
    const AIRequestConfig card = StudyToolPrompt::requestConfig(AIStudyTool::indexCard);
    EXPECT_EQ(card, (AIRequestConfig{1024, 0.5, true, 600, false, 3, 180, AIProviderOverride::appDefault,
                                     ModelTier::efficient, std::nullopt, QStringLiteral("indexCard"), std::nullopt}));
    const AIRequestConfig guide = StudyToolPrompt::requestConfig(AIStudyTool::studyGuide);
    EXPECT_EQ(guide, (AIRequestConfig{4096, 0.7, true, 300, false, 3, 300, AIProviderOverride::appDefault,
                                      ModelTier::appDefault, std::nullopt, QStringLiteral("studyGuide"), std::nullopt}));
    EXPECT_EQ(StudyToolPrompt::requestConfig(AIStudyTool::practiceExam), guide);
}

// German formats decimals with a comma, and both the Qt default locale and the C locale are
// switched, so either formatting path would show the comma. Both are restored before the checks so
// a failure cannot leak the locale into later tests. Integer sizes still print with one decimal, 3
// as 3.0.
TEST(StudyToolPrompt, CardSizeIsWrittenWithAPointInEveryLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const QString single = StudyToolPrompt::systemPrompt(AIStudyTool::indexCard, false, 3, 5);
    const QString twoSided = StudyToolPrompt::systemPrompt(AIStudyTool::indexCard, true, 4.1, 5.8);
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(previous);

    const QString base = StudyTools::systemPrompt(AIStudyTool::indexCard);
    EXPECT_EQ(single, base + QStringLiteral("\n\nFORMAT: This content must fit on a 3.0×5.0 inch index card. Be ruthlessly concise."));
    EXPECT_EQ(twoSided, base
                            + QStringLiteral("\n\nFORMAT: This content must fit on a 4.1×5.8 inch index card. Be ruthlessly "
                                             "concise.\n\nSTRUCTURE: Organize as two clearly labeled sections:\nFRONT — key "
                                             "terms, definitions, and formulas\nBACK — common mistakes, mnemonics, and quick "
                                             "reference"));
    // Only cards get a format or structure.
    EXPECT_EQ(StudyToolPrompt::systemPrompt(AIStudyTool::studyGuide, true, 3, 5), StudyTools::systemPrompt(AIStudyTool::studyGuide));
}

// A material with no content is left out of the source text but still appears in the materials
// list. Blocks are separated by a blank line. The related section is appended only when passages
// are given, each as "[title]: text".
TEST(StudyToolPrompt, SourceTextAndMaterialsList)
{
    const QList<StudyMaterialItem> selected{material("Week 1", QStringLiteral("Cells")),
                                            material("Empty", std::nullopt, Type::moduleItem),
                                            material("Lab", QStringLiteral("Titration"), Type::assignment)};
    QList<RetrievalResult> related(2);
    related[0].title = QStringLiteral("Chapter 3");
    related[0].chunkText = QStringLiteral("Membranes");
    related[1].title = QStringLiteral("Glossary");
    related[1].chunkText = QStringLiteral("ATP");

    EXPECT_EQ(StudyToolPrompt::sourceText(selected, related),
              QStringLiteral("--- Source: Week 1 (Page) ---\nCells\n\n--- Source: Lab (Assignment) ---\nTitration\n\n"
                             "--- Semantically Related Material ---\n[Chapter 3]: Membranes\n\n[Glossary]: ATP"));
    EXPECT_EQ(StudyToolPrompt::sourceText(selected, {}),
              QStringLiteral("--- Source: Week 1 (Page) ---\nCells\n\n--- Source: Lab (Assignment) ---\nTitration"));
    EXPECT_EQ(StudyToolPrompt::materialsList(selected),
              QStringLiteral("• Week 1 (Page)\n• Empty (Module Item)\n• Lab (Assignment)"));
}

// The query joins only the first five titles with ", ". The filter compares against all seven
// titles, ignoring letter case, so "t7" and "T2" are dropped and only "Other" is kept.
TEST(StudyToolPrompt, RelatedQueryUsesFiveTitlesAndTheFilterAllOfThem)
{
    QList<StudyMaterialItem> selected;
    for (int i = 1; i <= 7; ++i)
        selected.append(material(QStringLiteral("T%1").arg(i), QStringLiteral("x")));
    EXPECT_EQ(StudyToolPrompt::relatedQuery(selected), QStringLiteral("T1, T2, T3, T4, T5"));

    QList<RetrievalResult> passages(3);
    passages[0].title = QStringLiteral("t7"); // the seventh material, other letter case
    passages[1].title = QStringLiteral("Other");
    passages[2].title = QStringLiteral("T2");
    const auto kept = StudyToolPrompt::unrelatedToSelection(passages, selected);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].title, QStringLiteral("Other"));
}

// The 60,000 cap counts user-perceived characters, not UTF-16 units. Exactly 60,000 passes
// unchanged, and a trailing combining mark joins the last character instead of counting. One more
// character cuts the text back to 60,000 and adds "(truncated to fit)" to the lead-in sentence.
TEST(StudyToolPrompt, UserPromptCapsTheSourceAtSixtyThousandCharacters)
{
    // Every unit here is one user-perceived character of several UTF-16 units.
    const QStringList units{QStringLiteral("👍🏽"), QStringLiteral("🇩🇪"), QStringLiteral("e\u0301"), QStringLiteral("a")};
    for (const QString &unit : units) {
        SCOPED_TRACE(unit.toStdString());
        StudyToolPrompt::UserPromptInput input;
        input.selected = {material("Doc", QStringLiteral("x"))};

        input.sourceText = unit.repeated(60'000);
        const QString whole = StudyToolPrompt::userPrompt(input);
        EXPECT_FALSE(whole.contains(QStringLiteral("(truncated to fit)")));
        EXPECT_TRUE(whole.contains(input.sourceText + QStringLiteral("\n\nBased on ALL")));

        // A combining mark after the last one belongs to it: still 60,000, nothing cut.
        input.sourceText = unit.repeated(60'000) + QStringLiteral("\u0301");
        const QString extended = StudyToolPrompt::userPrompt(input);
        EXPECT_FALSE(extended.contains(QStringLiteral("(truncated to fit)")));
        EXPECT_TRUE(extended.contains(input.sourceText + QStringLiteral("\n\nBased on ALL")));

        input.sourceText = unit.repeated(60'000) + QStringLiteral("Z");
        const QString cut = StudyToolPrompt::userPrompt(input);
        EXPECT_TRUE(cut.contains(QStringLiteral("materials (truncated to fit). Each block")));
        EXPECT_TRUE(cut.contains(QStringLiteral("output:\n\n") + unit.repeated(60'000) + QStringLiteral("\n\nBased on ALL")));
    }
}

// Generate joins the selection only as far as the cap reaches: the prompt must be the one the
// whole selection gives, around the cap and with marks and flags at the block edges.
TEST(StudyToolPrompt, CappedSourceTextGivesTheSamePromptAsTheWholeSelection)
{
    // One related passage is used in every case, so the cap can also fall inside or just before
    // the related section.
    QList<RetrievalResult> related(1);
    related[0].title = QStringLiteral("Ch 3");
    related[0].chunkText = QStringLiteral("Membranes");
    const QString flag = QStringLiteral("🇩🇪");
    const struct
    {
        const char *name;
        QList<StudyMaterialItem> selected;
    } cases[] = {
        {"short", {material("A", QStringLiteral("Cells")), material("B", QStringLiteral("Mitosis"))}},
        {"many blocks past the cap",
         {material("A", QStringLiteral("x").repeated(30'000)), material("B", flag.repeated(30'000)),
          material("C", QStringLiteral("e\u0301").repeated(30'000)), material("D", QStringLiteral("tail"))}},
        {"the cap inside the last block",
         {material("A", QStringLiteral("y").repeated(59'000)), material("B", QStringLiteral("z").repeated(5'000))}},
        {"exactly at the cap with the passages after", {material("A", QStringLiteral("w").repeated(59'960))}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StudyToolPrompt::UserPromptInput whole;
        whole.selected = c.selected;
        whole.sourceText = StudyToolPrompt::sourceText(c.selected, related);
        StudyToolPrompt::UserPromptInput capped = whole;
        capped.sourceText = StudyToolPrompt::cappedSourceText(c.selected, related);
        // The capped text is never longer than the whole text, and userPrompt must make both into
        // the same prompt.
        EXPECT_LE(capped.sourceText.size(), whole.sourceText.size());
        EXPECT_EQ(StudyToolPrompt::userPrompt(capped), StudyToolPrompt::userPrompt(whole));
    }
    const QList<StudyMaterialItem> small{material("A", QStringLiteral("Cells"))};
    // Below the cap, cappedSourceText returns exactly what sourceText gives.
    EXPECT_EQ(StudyToolPrompt::cappedSourceText(small, related), StudyToolPrompt::sourceText(small, related));
}

// B has no content yet still counts toward the selection. The per-file requirement is appended
// only for a study guide in per-file mode with more than one selected material; the later checks
// remove each condition in turn.
TEST(StudyToolPrompt, UserPromptWholeAndTheStructureRequirement)
{
    StudyToolPrompt::UserPromptInput input;
    input.selected = {material("A", QStringLiteral("a")), material("B", std::nullopt)};
    input.sourceText = QStringLiteral("--- Source: A (Page) ---\na");
    input.familiarity = 0.3;
    input.tool = AIStudyTool::studyGuide;
    input.mode = StudyGuideMode::perFile;

    const QString requirement = QStringLiteral(
        "\n\nIMPORTANT STRUCTURE REQUIREMENT: Create SEPARATE sections for each source file/document. Use a top-level "
        "## heading for each source (e.g., \"## Lecture 4 Notes\", \"## Chapter 5 Reading\"). Within each source "
        "section, cover all key concepts from that specific document. Do NOT merge content across sources — keep each "
        "source's material in its own section.");
    // The UTF-8 size counts the em dash as three bytes, so the literal's exact characters are
    // pinned as well as its length.
    EXPECT_EQ(requirement.toUtf8().size(), 355);
    EXPECT_EQ(StudyToolPrompt::userPrompt(input),
              QStringLiteral("The student has selected the following course materials:\n• A (Page)\n• B (Page)\n\n"
                             "Student's self-assessed familiarity: Beginner (30%)\n")
                  + StudyToolPrompt::familiarityInstruction(0.3)
                  + QStringLiteral("\n\nHere is the full content from the selected materials. Each block is labeled with "
                                   "its source — cite these when generating your output:\n\n--- Source: A (Page) ---\na"
                                   "\n\nBased on ALL of the above material, please create a comprehensive study guide "
                                   "calibrated to the student's familiarity level. Cover every major topic, concept, and "
                                   "detail present in the material. Cite your sources throughout.")
                  + requirement);

    input.selected.removeLast();
    EXPECT_FALSE(StudyToolPrompt::userPrompt(input).contains(QStringLiteral("STRUCTURE REQUIREMENT")));
    input.selected.append(material("C", QStringLiteral("c")));
    input.tool = AIStudyTool::indexCard;
    EXPECT_FALSE(StudyToolPrompt::userPrompt(input).contains(QStringLiteral("STRUCTURE REQUIREMENT")));
    EXPECT_TRUE(StudyToolPrompt::userPrompt(input).contains(QStringLiteral("comprehensive index card calibrated")));
    input.tool = AIStudyTool::studyGuide;
    input.mode = StudyGuideMode::combined;
    EXPECT_FALSE(StudyToolPrompt::userPrompt(input).contains(QStringLiteral("STRUCTURE REQUIREMENT")));
}

// modeFromText matches the display text exactly, including letter case, and returns nullopt for
// anything else.
TEST(StudyToolPrompt, NoTextWarningIsTheFixedText)
{
    EXPECT_EQ(StudyToolPrompt::noTextWarning().toUtf8().size(), 477);
    EXPECT_EQ(StudyToolPrompt::modeFromText(u"Separate sections per file"), StudyGuideMode::perFile);
    EXPECT_EQ(StudyToolPrompt::modeFromText(u"separate sections per file"), std::nullopt);
}
