// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/AtomicFile.h"
#include "Platform/Pasteboard.h"
#include "StudyTools/HistoryController.h"
#include "StudyTools/StudyToolHistoryStore.h"
#include "support/HangTimeout.h"
#include "support/TestEnvironment.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

StudyToolHistoryEntry entry(const QString &course, AIStudyTool tool = AIStudyTool::studyGuide, QStringList titles = {})
{
    StudyToolHistoryEntry e;
    e.id = QUuid::createUuid();
    e.timestamp = 800'000'000;
    e.tool = tool;
    e.content = QStringLiteral("content of ") + course;
    e.courseName = course;
    e.materialTitles = std::move(titles);
    return e;
}

QString idOf(const StudyToolHistoryEntry &e)
{
    return StudyToolHistoryFile::idText(e.id);
}

class HistoryControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store = std::make_unique<StudyToolHistoryStore>(env.dataDir() + QStringLiteral("/study_tool_history.json"));
        store->waitForPendingWork();
    }

    QStringList rowTexts(const HistoryController &controller) const
    {
        QStringList texts;
        for (int i = 0; i < controller.rowCount(); ++i) {
            const QModelIndex at = controller.index(i);
            texts.append(at.data(HistoryController::IsHeaderRole).toBool()
                             ? QStringLiteral("# ") + at.data(HistoryController::CourseNameRole).toString()
                             : at.data(HistoryController::DetailLineRole).toString());
        }
        return texts;
    }

    TestEnvironment env;
    std::unique_ptr<StudyToolHistoryStore> store;
};

} // namespace

TEST(HistoryText, DetailLines)
{
    StudyToolHistoryEntry card = entry(QStringLiteral("C"), AIStudyTool::indexCard);
    EXPECT_EQ(HistoryText::detailLine(card), QStringLiteral("? × ? in"));
    card.cardWidthInches = 3;
    card.cardHeightInches = 5;
    EXPECT_EQ(HistoryText::detailLine(card), QStringLiteral("3.0 × 5.0 in"));
    card.cardWidthInches = 4;
    card.cardHeightInches = 6;
    card.cardDoubleSided = true;
    EXPECT_EQ(HistoryText::detailLine(card), QStringLiteral("4.0 × 6.0 in · 2-sided"));

    const struct
    {
        QStringList titles;
        const char *line;
    } cases[] = {
        {{}, ""},
        {{"A"}, "A"},
        {{"A", "B"}, "A, B"},
        {{"A", "B", "C"}, "A, B + 1 more"},
        {{"A", "B", "C", "D", "E"}, "A, B + 3 more"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HistoryText::detailLine(entry(QStringLiteral("C"), AIStudyTool::practiceExam, c.titles)),
                  QString::fromUtf8(c.line));
}

TEST_F(HistoryControllerTest, GroupsByCourseInTheOrderOfEachCoursesNewestEntry)
{
    // Newest first: A, B, A, "a", "A " — exact names make separate sections.
    store->setEntries({entry("A", AIStudyTool::studyGuide, {"1"}), entry("B", AIStudyTool::studyGuide, {"2"}),
                       entry("A", AIStudyTool::studyGuide, {"3"}), entry("a", AIStudyTool::studyGuide, {"4"}),
                       entry("A ", AIStudyTool::studyGuide, {"5"})});
    HistoryController controller(store.get());
    QAbstractItemModelTester tester(&controller, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(rowTexts(controller),
              (QStringList{"# A", "1", "3", "# B", "2", "# a", "4", "# A ", "5"}));
}

TEST_F(HistoryControllerTest, SelectionFollowsDeleteAndClear)
{
    const StudyToolHistoryEntry newest = entry("A");
    const StudyToolHistoryEntry middle = entry("B");
    const StudyToolHistoryEntry oldest = entry("A");
    store->setEntries({newest, middle, oldest});
    HistoryController controller(store.get());
    QAbstractItemModelTester tester(&controller, QAbstractItemModelTester::FailureReportingMode::Fatal);

    controller.selectFirstEntryIfNeeded();
    EXPECT_EQ(controller.selectedEntryIdText(), idOf(newest));
    EXPECT_EQ(controller.selectedContent(), newest.content);

    controller.selectEntry(idOf(oldest));
    controller.deleteEntry(idOf(middle)); // another entry: the selection stays
    EXPECT_EQ(controller.selectedEntryIdText(), idOf(oldest));
    controller.deleteEntry(idOf(oldest)); // the selected one: the newest remaining
    EXPECT_EQ(controller.selectedEntryIdText(), idOf(newest));
    store->waitForPendingWork();
    EXPECT_EQ(store->entries().size(), 1);

    controller.copyContent(idOf(newest));
    EXPECT_EQ(Pasteboard::text(), newest.content);

    EXPECT_EQ(controller.clearMessage(), QStringLiteral("This will permanently delete all 1 saved outputs."));
    controller.clearAll();
    store->waitForPendingWork();
    EXPECT_FALSE(controller.hasSelection());
    EXPECT_EQ(controller.rowCount(), 0);
    QFile file(store->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[]"));
}

TEST_F(HistoryControllerTest, DeletingRemovesEveryEntryWithThatIdAndTheLastLeavesNoSelection)
{
    const StudyToolHistoryEntry twice = entry("A");
    store->setEntries({twice, twice});
    HistoryController controller(store.get());
    controller.selectFirstEntryIfNeeded();
    controller.deleteEntry(idOf(twice));
    EXPECT_EQ(controller.entryCount(), 0);
    EXPECT_FALSE(controller.hasSelection());
    EXPECT_EQ(controller.selectedEntryIdText(), QString());
}

TEST_F(HistoryControllerTest, CardDetailFallsBackToAThreeByFiveSingleSidedCard)
{
    store->setEntries({entry("A", AIStudyTool::indexCard)});
    HistoryController controller(store.get());
    controller.selectFirstEntryIfNeeded();
    EXPECT_EQ(controller.selectedCardWidth(), 3.0);
    EXPECT_EQ(controller.selectedCardHeight(), 5.0);
    EXPECT_FALSE(controller.selectedDoubleSided());
    EXPECT_EQ(controller.selectedSymbol(), QStringLiteral("note.text"));

    // Removed elsewhere: the detail shows nothing.
    store->setEntries({});
    EXPECT_FALSE(controller.hasSelection());
}

TEST_F(HistoryControllerTest, AFailedWriteIsShownUntilTheTabIsBuiltAgain)
{
    const StudyToolHistoryEntry first = entry("A");
    store->setEntries({first, entry("B")});
    HistoryController controller(store.get());
    EXPECT_TRUE(controller.saveError().isEmpty());

    AtomicFile::setFailureInjectorForTesting([](const QString &) { return EROFS; });
    QSignalSpy changed(&controller, &HistoryController::saveErrorChanged);
    controller.deleteEntry(idOf(first));
    store->waitForPendingWork();
    if (changed.isEmpty())
        ASSERT_TRUE(changed.wait(hangTimeoutMs));
    AtomicFile::setFailureInjectorForTesting({});
    EXPECT_TRUE(controller.saveError().startsWith(QStringLiteral("History could not be saved: ")))
        << controller.saveError().toStdString();
    EXPECT_EQ(controller.entryCount(), 1); // the change stays on screen
}
