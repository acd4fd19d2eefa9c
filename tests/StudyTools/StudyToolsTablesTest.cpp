// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/Pasteboard.h"
#include "StudyTools/CardSize.h"
#include "StudyTools/GenerationProgress.h"
#include "StudyTools/IndexCardText.h"
#include "StudyTools/QuotaBadge.h"
#include "StudyTools/StudyGuideSections.h"
#include "StudyTools/ToolsPanelText.h"

#include <QAbstractItemModelTester>
#include <QLocale>

#include <gtest/gtest.h>

using namespace GenerationProgressText;

TEST(GenerationProgressText, PhasesBarAndTimeLeftFollowTheRuleOfThumb)
{
    EXPECT_EQ(expectedDuration(0), 20.0);
    EXPECT_EQ(expectedDuration(1'000), 20.0);
    EXPECT_EQ(expectedDuration(2'500), 20.0);
    EXPECT_EQ(expectedDuration(10'000), 35.0);

    const struct
    {
        double elapsed;
        qint64 chars;
        int files;
        const char *phase;
        double bar;
        const char *remaining;
    } cases[] = {
        {0, 0, 2, "Preparing materials...", 0, "about 20s left"},
        {3, 0, 1, "Reading 1 source...", 0.15, "about 20s left"},
        {7.9, 0, 2, "Reading 2 sources...", 0.395, "about 15s left"},
        {9, 0, 2, "Analyzing content...", 0.45, "about 15s left"},
        {10, 0, 2, "Writing study guide...", 0.5, "about 10s left"},
        {16, 0, 2, "Finalizing...", 0.8, "about 5s left"},
        {19, 0, 2, "Finalizing...", 0.95, "about 5s left"},
        {19.5, 0, 2, "Finalizing...", 0.95, "almost done"},
        {300, 0, 2, "Finalizing...", 0.95, "almost done"},
        {0, 48'000, 2, "Preparing materials...", 0, "about 1 min left"},
        {55.4, 48'000, 2, "Analyzing content...", 55.4 / 111, "about 55s left"},
        {55.5, 48'000, 2, "Writing study guide...", 0.5, "about 55s left"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.elapsed);
        EXPECT_EQ(phaseText(c.elapsed, c.chars, c.files, QStringLiteral("study guide")), QString::fromUtf8(c.phase));
        EXPECT_DOUBLE_EQ(barFraction(c.elapsed, c.chars), c.bar);
        EXPECT_EQ(remainingText(c.elapsed, c.chars), QString::fromUtf8(c.remaining));
    }
    // Remaining times by seconds left, on a 200-second budget.
    const qint64 chars = 500 * 185; // 200 s expected
    const struct
    {
        double left;
        const char *text;
    } left[] = {{3, "about 5s left"}, {7, "about 10s left"}, {56, "about 60s left"}, {59, "about 60s left"},
                {60, "about 1 min left"}, {119, "about 1 min left"}, {150, "about 2 min left"}};
    for (const auto &l : left)
        EXPECT_EQ(remainingText(200 - l.left, chars), QString::fromUtf8(l.text)) << l.left;
}

TEST(GenerationProgressText, StatisticTexts)
{
    // The selected materials may be pages, announcements or files: they are counted as the
    // phase text above counts them, as sources.
    EXPECT_EQ(countText(1), QStringLiteral("1 source"));
    EXPECT_EQ(countText(2), QStringLiteral("2 sources"));
    EXPECT_EQ(sizeText(48'000), QStringLiteral("48 KB"));
    EXPECT_EQ(sizeText(48'600), QStringLiteral("49 KB"));
    EXPECT_EQ(sizeText(999'999), QStringLiteral("1000 KB"));
    EXPECT_EQ(sizeText(1'000'000), QStringLiteral("1.0 MB"));
    EXPECT_EQ(sizeText(2'500'000), QStringLiteral("2.5 MB"));
    EXPECT_EQ(elapsedText(59.9), QStringLiteral("59s"));
    EXPECT_EQ(elapsedText(60), QStringLiteral("1:00"));
    EXPECT_EQ(elapsedText(125), QStringLiteral("2:05"));
    EXPECT_EQ(elapsedText(3'725), QStringLiteral("62:05"));
}

TEST(QuotaBadge, TintsByRemainingShare)
{
    using QuotaBadge::Tint;
    const struct
    {
        int used;
        int limit;
        Tint badge;
        Tint row;
    } cases[] = {
        {0, 15, Tint::green, Tint::green},  {7, 15, Tint::green, Tint::green}, {8, 15, Tint::yellow, Tint::yellow},
        {12, 15, Tint::red, Tint::red},     {15, 15, Tint::red, Tint::red},    {17, 15, Tint::red, Tint::red},
        {5, 10, Tint::yellow, Tint::yellow}, {0, 0, Tint::green, Tint::red},   {3, -1, Tint::green, Tint::red},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.used << "/" << c.limit);
        EXPECT_EQ(QuotaBadge::badgeTint(c.used, c.limit), c.badge);
        EXPECT_EQ(QuotaBadge::rowTint(c.used, c.limit), c.row);
    }
    EXPECT_EQ(QuotaBadge::tierText(QStringLiteral("free")), QStringLiteral("Free"));
    EXPECT_EQ(QuotaBadge::tierText(QStringLiteral("pro PLUS")), QStringLiteral("Pro Plus"));
}

TEST(StudyGuideText, ParsesSectionsAtSecondLevelHeadings)
{
    const auto titles = [](const QString &text) {
        QStringList result;
        for (const StudyGuideSection &section : StudyGuideText::parseSections(text))
            result.append(section.title + QLatin1Char('|') + section.content);
        return result;
    };
    EXPECT_TRUE(titles(QStringLiteral("  \n\t\n")).isEmpty());
    EXPECT_EQ(titles(QStringLiteral("just text\n### sub")), QStringList{QStringLiteral("Overview|just text\n### sub")});
    EXPECT_EQ(titles(QStringLiteral("intro\n## Cells \t\nbody\n##not\n  ## indented")),
              (QStringList{QStringLiteral("Overview|intro"), QStringLiteral("Cells|body\n##not\n  ## indented")}));
    EXPECT_EQ(titles(QStringLiteral("## Empty\n## Full\ntext")), QStringList{QStringLiteral("Full|text")});
    EXPECT_EQ(titles(QStringLiteral("## \ntext")), QStringList{QStringLiteral("|text")});
    EXPECT_EQ(titles(QStringLiteral("## A\r\nx\r")), QStringList{QStringLiteral("A\r|x")});

    const StudyGuideSection overview{QUuid::createUuid(), QStringLiteral("Overview"), QStringLiteral("intro")};
    EXPECT_EQ(StudyGuideText::sectionCopyText(overview), QStringLiteral("## Overview\n\nintro"));
}

TEST(StudyGuideText, ReadingTimeCountsBlankSeparatedWords)
{
    const auto words = [](int n) { return QStringLiteral("w ").repeated(n); };
    EXPECT_EQ(StudyGuideText::summaryLine(5, words(199)), QStringLiteral("5 sections · ~1 min read"));
    EXPECT_EQ(StudyGuideText::summaryLine(2, words(200)), QStringLiteral("2 sections · ~1 min read"));
    EXPECT_EQ(StudyGuideText::summaryLine(2, words(399)), QStringLiteral("2 sections · ~1 min read"));
    EXPECT_EQ(StudyGuideText::summaryLine(2, words(400)), QStringLiteral("2 sections · ~2 min read"));
    EXPECT_EQ(StudyGuideText::wordCount(QStringLiteral("one\ntwo  three\tfour")), 2);
}

TEST(StudyGuideModel, OpensEveryCardOfANewTextAndTogglesThem)
{
    StudyGuideModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setMarkdown(QStringLiteral("intro\n## A\na\n## B\nb"));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_TRUE(model.allExpanded());
    model.toggle(1);
    EXPECT_FALSE(model.allExpanded());
    EXPECT_FALSE(model.index(1).data(StudyGuideModel::ExpandedRole).toBool());
    model.toggleAll();
    EXPECT_TRUE(model.allExpanded());
    model.toggleAll();
    EXPECT_FALSE(model.index(0).data(StudyGuideModel::ExpandedRole).toBool());
    model.copySection(0);
    EXPECT_EQ(Pasteboard::text(), QStringLiteral("## Overview\n\nintro"));

    model.setMarkdown(QStringLiteral("## X\nx\n## Y\ny"));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_TRUE(model.allExpanded());
}

TEST(IndexCardText, SplitsFrontAndBack)
{
    const struct
    {
        const char *name;
        QString content;
        QString front;
        QString back;
    } cases[] = {
        {"heading pair", QStringLiteral("## FRONT\nterms\n## BACK\nerrors\n"), QStringLiteral("terms"), QStringLiteral("errors")},
        {"bold, mixed case", QStringLiteral("**Front**\nA\n**bAcK**\nB"), QStringLiteral("A"), QStringLiteral("B")},
        {"storefront: counts as a marker", QStringLiteral("the storefront: x BACK: y"), QStringLiteral("x"), QStringLiteral("y")},
        {"second back stays in the back", QStringLiteral("## FRONT\na\n## BACK\nb\n## BACK\nc"), QStringLiteral("a"),
         QStringLiteral("b\n## BACK\nc")},
        {"empty back tries the next pairs", QStringLiteral("intro\n## FRONT\na\n## BACK"), QStringLiteral("intro"),
         QStringLiteral("## FRONT\na\n## BACK")},
        // The back label before the front one closes nothing; the later one does.
        {"back label before front", QStringLiteral("## BACK\nold\n## FRONT\nf\n## BACK\nb"), QStringLiteral("f"),
         QStringLiteral("b")},
        // The prompt's own wording of the labels, as a model repeats it: the label lines go.
        {"prompt labels in bold",
         QStringLiteral("**FRONT — key terms, definitions, and formulas**\n\n- cell\n\n**BACK — common mistakes, "
                        "mnemonics, and quick reference**\n\n- units"),
         QStringLiteral("- cell"), QStringLiteral("- units")},
        {"prompt labels as plain lines", QStringLiteral("Front – terms\nA\nBACK - traps\nB"), QStringLiteral("A"),
         QStringLiteral("B")},
        {"no markers, no sections", QStringLiteral("plain text"), QStringLiteral("plain text"),
         QStringLiteral("*No back content generated*")},
        {"sections halved", QStringLiteral("intro\n## One\n1\n## Two\n2"), QStringLiteral("intro"),
         QStringLiteral("## One\n1\n## Two\n2")},
        {"two sections", QStringLiteral("## One\n1\n## Two\n2"), QStringLiteral("## One\n1"), QStringLiteral("## Two\n2")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [front, back] = IndexCardText::splitFrontBack(c.content);
        EXPECT_EQ(front, c.front);
        EXPECT_EQ(back, c.back);
    }
    EXPECT_EQ(IndexCardText::sizeCaption(3, 5), QStringLiteral("3.0 × 5.0 in"));
    EXPECT_EQ(IndexCardText::sizeCaption(8.27, 11.69), QStringLiteral("8.3 × 11.7 in"));
}

TEST(CardSize, CommittedSizesStayInRange)
{
    const struct
    {
        double typed;
        double maximum;
        double committed;
    } cases[] = {
        {0.5, CardSize::maxWidth, 1.0},   {0, CardSize::maxWidth, 1.0},     {-3, CardSize::maxHeight, 1.0},
        {12, CardSize::maxHeight, 11.69}, {9, CardSize::maxWidth, 8.27},    {4.2, CardSize::maxWidth, 4.2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CardSize::clampOnSubmit(c.typed, c.maximum, 3.0), c.committed) << c.typed;
    EXPECT_EQ(CardSize::clampOnSubmit(std::nan(""), CardSize::maxWidth, 4.0), 4.0);

    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    CardSizeHelper helper;
    EXPECT_EQ(helper.commit(QStringLiteral("4,5"), CardSize::maxWidth, 3.0), 4.5);
    EXPECT_EQ(helper.commit(QStringLiteral("abc"), CardSize::maxWidth, 3.0), 3.0);
    EXPECT_EQ(helper.fieldText(8.27), QStringLiteral("8,3"));
    QLocale::setDefault(previous);
}

TEST(CardSize, PresetsAndPreview)
{
    const auto &presets = CardSize::presets();
    ASSERT_EQ(presets.size(), 5);
    EXPECT_EQ(presets[0].label, QStringLiteral("3×5"));
    EXPECT_EQ(presets[4].label, QStringLiteral("A4"));
    EXPECT_TRUE(CardSize::isPresetSelected(presets[4], 8.30, 11.69));
    EXPECT_FALSE(CardSize::isPresetSelected(presets[0], 3.1, 5.0));
    EXPECT_TRUE(CardSize::isPresetSelected(presets[3], 4.1, 5.8));

    const QSizeF card = CardSize::previewSize({300, 100}, 3, 5);
    EXPECT_NEAR(card.width(), 55.2, 1e-9);
    EXPECT_NEAR(card.height(), 92, 1e-9);
    const QSizeF a4 = CardSize::previewSize({300, 100}, 8.27, 11.69);
    EXPECT_NEAR(a4.width(), 65.1, 0.05);
    const QSizeF wide = CardSize::previewSize({200, 100}, 8, 3);
    EXPECT_NEAR(wide.width(), 176, 1e-9);
    EXPECT_NEAR(wide.height(), 66, 1e-9);
    EXPECT_TRUE(CardSize::previewSize({300, 100}, 0, 5).isEmpty());
}

// The panel's empty state says what is still missing, and once nothing is, which button to press.
TEST(ToolsPanelText, TheEmptyStateSaysWhatIsMissing)
{
    const struct
    {
        std::optional<AIStudyTool> tool;
        int selected;
        const char *title;
    } cases[] = {
        {std::nullopt, 0, "Select materials and choose a tool"},
        {AIStudyTool::indexCard, 0, "Select materials from the list"},
        {std::nullopt, 2, "Choose a tool above"},
        {AIStudyTool::studyGuide, 1, "Press \u201cGenerate with AI\u201d when you\u2019re ready"},
        {AIStudyTool::indexCard, 3, "Press \u201cGenerate with AI\u201d when you\u2019re ready"},
        {AIStudyTool::practiceExam, 2, "Press \u201cStart Practice Exam\u201d when you\u2019re ready"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ToolsPanelText::emptyStateTitle(c.tool, c.selected), QString::fromUtf8(c.title)) << c.title;
    EXPECT_EQ(ToolsPanelText::generateTitle(AIStudyTool::practiceExam, false), QStringLiteral("Start Practice Exam"));
    EXPECT_EQ(ToolsPanelText::generateTitle(std::nullopt, false), QStringLiteral("Generate with AI"));
    EXPECT_EQ(ToolsPanelText::generateTitle(AIStudyTool::practiceExam, true), QStringLiteral("Generating\u2026"));
}

// The format picker counts materials, not files: two pages are not "2 files".
TEST(ToolsPanelText, TheFormatPickerCountsMaterials)
{
    EXPECT_EQ(ToolsPanelText::combinedSubtitle(2), QStringLiteral("Both materials merged into one guide"));
    EXPECT_EQ(ToolsPanelText::combinedSubtitle(3), QStringLiteral("All 3 materials merged into one guide"));
    EXPECT_EQ(ToolsPanelText::combinedSubtitle(12), QStringLiteral("All 12 materials merged into one guide"));
    EXPECT_EQ(ToolsPanelText::perFileSubtitle(), QStringLiteral("Each material gets its own section"));
}
