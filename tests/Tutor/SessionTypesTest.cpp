// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Session/AIStudyTool.h"
#include "Tutor/Session/PageLink.h"
#include "Tutor/Session/StudyMaterialItem.h"

#include <QSet>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

TEST(AIStudyTool, DecodesOnlyTheExactStoredTexts)
{
    const struct
    {
        nlohmann::json stored;
        std::optional<AIStudyTool> tool;
    } cases[] = {
        {"Index Card", AIStudyTool::indexCard},
        {"Study Guide", AIStudyTool::studyGuide},
        {"Practice Exam", AIStudyTool::practiceExam},
        {"index card", std::nullopt},
        {"IndexCard", std::nullopt},
        {"Index Card ", std::nullopt},
        {nlohmann::json::array({"Index Card"}), std::nullopt},
        {2, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StudyTools::fromJson(c.stored), c.tool) << c.stored.dump();
    for (const auto tool : allStudyTools)
        EXPECT_EQ(StudyTools::fromJson(nlohmann::json::parse(StudyTools::toJson(tool).dump())), tool);
}

TEST(AIStudyTool, SystemPromptIsToolTextThenPlainMathAfterOneBlank)
{
    const QString math = StudyTools::plainMathInstruction();
    EXPECT_TRUE(math.startsWith(QStringLiteral("IMPORTANT: Do NOT use LaTeX notation like \\( \\) or $$ for math.")));
    EXPECT_TRUE(math.endsWith(QStringLiteral("not \"\\( f(x) = ax^2 + bx + c \\)\".")));
    EXPECT_EQ(math.toUtf8().size(), 292);

    const struct
    {
        AIStudyTool tool;
        const char *opening;
        int textBytes;
    } cases[] = {
        {AIStudyTool::studyGuide, "You are an expert academic tutor creating a study guide that earns an A.", 1381},
        {AIStudyTool::practiceExam, "You are an expert exam writer.", 1155},
        {AIStudyTool::indexCard, "You are an expert academic tutor. Create a single exam index card", 1431},
    };
    for (const auto &c : cases) {
        const QString prompt = StudyTools::systemPrompt(c.tool);
        EXPECT_TRUE(prompt.startsWith(QString::fromUtf8(c.opening))) << c.opening;
        ASSERT_TRUE(prompt.endsWith(math));
        const QString text = prompt.chopped(math.size());
        EXPECT_EQ(text.toUtf8().size(), c.textBytes) << c.opening;
        EXPECT_TRUE(text.endsWith(QLatin1Char(' ')) && !text.endsWith(QStringLiteral("  ")));
    }
    // The study-guide view splits on these headings; the index card's sections are fixed.
    EXPECT_TRUE(StudyTools::systemPrompt(AIStudyTool::studyGuide).contains(QStringLiteral("(## for topics, ### for sub-topics)")));
    for (const char *heading : {"## 🔴 MUST KNOW", "## ⚠️ COMMON MISTAKES", "## ⚡ QUICK REFERENCE"})
        EXPECT_TRUE(StudyTools::systemPrompt(AIStudyTool::indexCard).contains(QString::fromUtf8(heading))) << heading;
}

TEST(SessionValues, LinksAreOneLinkByIdWhileMaterialsCompareEveryField)
{
    PageLink loaded{QStringLiteral("l1"), QStringLiteral("Syllabus"), QStringLiteral("https://s.example/a"), false,
                    QStringLiteral("text"), std::nullopt};
    PageLink fresh{QStringLiteral("l1"), QStringLiteral("Other"), QStringLiteral("https://s.example/b"), true,
                   std::nullopt, QStringLiteral("Timed out loading page")};
    EXPECT_EQ(loaded, fresh);
    EXPECT_EQ(qHash(loaded), qHash(fresh));
    EXPECT_EQ(QSet<PageLink>({loaded, fresh}).size(), 1);

    StudyMaterialItem absent{QStringLiteral("m"), QStringLiteral("Notes"), StudyMaterialItem::MaterialType::moduleItem,
                             7, QStringLiteral("Bio"), std::nullopt, std::nullopt};
    StudyMaterialItem empty = absent;
    empty.content = QString();
    EXPECT_NE(absent, empty);
    EXPECT_EQ(QSet<StudyMaterialItem>({absent, empty, absent}).size(), 2);

    for (const auto type : allMaterialTypes)
        EXPECT_EQ(MaterialTypes::fromText(MaterialTypes::textForm(type)), type);
    EXPECT_EQ(MaterialTypes::textForm(StudyMaterialItem::MaterialType::moduleItem), QStringLiteral("Module Item"));
    EXPECT_EQ(MaterialTypes::fromText(u"module item"), std::nullopt);
}
