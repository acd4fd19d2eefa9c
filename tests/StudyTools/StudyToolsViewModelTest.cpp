// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Backend/AIServiceTestSupport.h"
#include "Platform/AtomicFile.h"
#include "Platform/Pasteboard.h"
#include "Platform/Paths.h"
#include "StudyTools/StudyToolHistoryStore.h"
#include "StudyTools/StudyToolsViewModel.h"
#include "StudyToolsFixtures.h"
#include "support/LogCapture.h"

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <clocale>

using Type = StudyMaterialItem::MaterialType;

namespace {

QCoro::Task<QList<RetrievalResult>> answerWith(QList<RetrievalResult> results)
{
    co_return results;
}

RetrievalResult passage(const QString &title, const QString &text)
{
    RetrievalResult result;
    result.title = title;
    result.chunkText = text;
    return result;
}

class StudyToolsViewModelTest : public AIServiceFixture
{
protected:
    void SetUp() override
    {
        AIServiceFixture::SetUp();
        history = std::make_unique<StudyToolHistoryStore>(historyPath());
        history->waitForPendingWork();

        StudyToolsViewModel::Collaborators c;
        c.retrieve = [this](QString query, qint64 courseId) {
            queries.append({query, courseId});
            return answerWith(passages);
        };
        c.studyTool = [this](QString system, QString user, AIRequestConfig config) {
            return service->studyToolOutcome(std::move(system), std::move(user), std::move(config));
        };
        c.refreshQuota = [this] { ++quotaRefreshes; };
        c.history = [this]() -> StudyToolHistoryStore & { return *history; };
        vm = std::make_unique<StudyToolsViewModel>(c);
        rowTester = std::make_unique<QAbstractItemModelTester>(vm->rows(),
                                                              QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    void TearDown() override
    {
        rowTester.reset();
        vm.reset();
        history.reset();
    }

    QString historyPath() const { return QStringLiteral("%1/study_tool_history.json").arg(Paths::dataDir()); }

    void load(qint64 courseId, QList<CanvasCourse> courses = {})
    {
        QCoro::waitFor(vm->loadMaterials(courseId, std::move(courses)));
    }

    // Generates and waits for the outcome.
    void generateAndWait(AIStudyTool tool, bool doubleSided = false, double width = 3.0, double height = 5.0)
    {
        QSignalSpy finished(vm.get(), &StudyToolsViewModel::generationFinished);
        vm->generate(tool, doubleSided, width, height);
        if (finished.isEmpty()) {
            ASSERT_TRUE(finished.wait(20000));
        }
        history->waitForPendingWork();
    }

    nlohmann::json lastStudyToolBody()
    {
        const auto requests = requestsTo("/ai/study-tool");
        EXPECT_FALSE(requests.empty());
        return requests.empty() ? nlohmann::json() : nlohmann::json::parse(requests.back().body);
    }

    void selectIds(const QStringList &ids)
    {
        for (const QString &id : ids)
            vm->toggleSelection(id);
    }

    CourseCacheFixture cache{42};
    std::unique_ptr<StudyToolHistoryStore> history;
    std::unique_ptr<StudyToolsViewModel> vm;
    std::unique_ptr<QAbstractItemModelTester> rowTester;
    QList<RetrievalResult> passages;
    QList<QPair<QString, qint64>> queries;
    int quotaRefreshes = 0;
};

CanvasCourse course(qint64 id, const QString &name)
{
    CanvasCourse c;
    c.id = id;
    c.name = name;
    return c;
}

} // namespace

TEST_F(StudyToolsViewModelTest, LoadPublishesTheCatalogueAndEmptiesTheSelection)
{
    cache.page(QStringLiteral("a"), QStringLiteral("Page A"), QStringLiteral("<p>alpha</p>"));
    cache.page(QStringLiteral("b"), QStringLiteral("Page B"), QStringLiteral("<p>beta</p>"));
    cache.downloaded(QStringLiteral("notes.pdf"));

    LogCapture log;
    load(42, {course(42, QStringLiteral("Biology"))});
    EXPECT_EQ(vm->currentCourseId(), 42);
    ASSERT_EQ(vm->allMaterials().size(), 3);
    EXPECT_EQ(vm->allMaterials()[0].courseName, QStringLiteral("Biology"));
    EXPECT_EQ(vm->rows()->rowCount(), 5); // Page header, two pages, File header, the file
    EXPECT_EQ(vm->rows()->index(0).data(MaterialRowModel::CountRole).toInt(), 2);
    EXPECT_FALSE(log.linesContaining(QStringLiteral("📚 [StudyTools] Loaded 3 materials (2 with content, 9 total chars) "
                                                    "for course 42"))
                     .isEmpty());

    vm->toggleSelection(QStringLiteral("page_a"));
    vm->toggleSelection(QStringLiteral("page_b"));
    vm->toggleSelection(QStringLiteral("page_b"));
    EXPECT_EQ(vm->selectedMaterialIds(), QSet<QString>{QStringLiteral("page_a")});
    EXPECT_TRUE(vm->rows()->index(1).data(MaterialRowModel::IsSelectedRole).toBool());
    vm->selectAll();
    EXPECT_EQ(vm->selectedCount(), 3);

    load(42); // not in the list: "Course"
    EXPECT_TRUE(vm->selectedMaterialIds().isEmpty());
    EXPECT_EQ(vm->allMaterials()[0].courseName, QStringLiteral("Course"));
}

TEST_F(StudyToolsViewModelTest, TheNewestLoadWins)
{
    cache.page(QStringLiteral("a"), QStringLiteral("Forty-two"), QStringLiteral("x"));
    CourseCacheFixture other(7);
    other.page(QStringLiteral("b"), QStringLiteral("Seven"), QStringLiteral("y"));

    QStringList published;
    QObject::connect(vm.get(), &StudyToolsViewModel::materialsLoaded,
                     [&] { published.append(vm->allMaterials().value(0).title); });
    auto first = vm->loadMaterials(42, {});
    auto second = vm->loadMaterials(7, {});
    QCoro::waitFor(std::move(second));
    QCoro::waitFor(std::move(first));
    // The first load may finish before the second starts (a tiny cache reads at once); it never
    // publishes after the newer one.
    ASSERT_FALSE(published.isEmpty());
    EXPECT_EQ(published.last(), QStringLiteral("Seven"));
    EXPECT_EQ(published.count(QStringLiteral("Seven")), 1);
    EXPECT_LE(published.size(), 2);
    ASSERT_EQ(vm->allMaterials().size(), 1);
    EXPECT_EQ(vm->allMaterials()[0].title, QStringLiteral("Seven"));
    EXPECT_FALSE(vm->isLoading());
}

TEST_F(StudyToolsViewModelTest, StudyGuideRequestCarriesTheExactPromptsAndIsSaved)
{
    cache.page(QStringLiteral("w1"), QStringLiteral("Week 1"), QStringLiteral("<p>Cells divide.</p>"));
    cache.page(QStringLiteral("w2"), QStringLiteral("Week 2"), std::nullopt);
    load(42, {course(42, QStringLiteral("Biology"))});
    selectIds({QStringLiteral("page_w1"), QStringLiteral("page_w2")});
    passages = {passage(QStringLiteral("WEEK 1"), QStringLiteral("dup")), passage(QStringLiteral("Ch 3"), QStringLiteral("Mitosis"))};
    vm->setStudyGuideMode(StudyGuideMode::perFile);

    LogCapture log;
    generateAndWait(AIStudyTool::studyGuide);

    ASSERT_EQ(queries.size(), 1);
    EXPECT_EQ(queries[0].first, QStringLiteral("Week 1, Week 2"));
    EXPECT_EQ(queries[0].second, 42);

    const nlohmann::json body = lastStudyToolBody();
    EXPECT_EQ(QString::fromStdString(body["systemPrompt"]), StudyTools::systemPrompt(AIStudyTool::studyGuide));
    EXPECT_EQ(body["config"], "studyGuide");
    StudyToolPrompt::UserPromptInput expected;
    expected.selected = vm->selectedMaterials();
    expected.sourceText = QStringLiteral("--- Source: Week 1 (Page) ---\nCells divide.\n\n--- Semantically Related "
                                         "Material ---\n[Ch 3]: Mitosis");
    expected.familiarity = 0.3;
    expected.mode = StudyGuideMode::perFile;
    expected.tool = AIStudyTool::studyGuide;
    EXPECT_EQ(QString::fromStdString(body["userPrompt"]), StudyToolPrompt::userPrompt(expected));
    EXPECT_FALSE(log.linesContaining(QStringLiteral("1 of 2 selected items have no text content")).isEmpty());

    EXPECT_FALSE(vm->isGenerating());
    EXPECT_FALSE(vm->generationFailed());
    EXPECT_FALSE(vm->generatedContent().isEmpty());
    EXPECT_EQ(vm->generationFileCount(), 2);
    EXPECT_EQ(vm->generationTotalChars(), 13);
    EXPECT_EQ(quotaRefreshes, 1);

    ASSERT_EQ(history->entries().size(), 1);
    const StudyToolHistoryEntry &entry = history->entries()[0];
    EXPECT_EQ(entry.content, vm->generatedContent());
    EXPECT_EQ(entry.courseName, QStringLiteral("Biology"));
    EXPECT_EQ(entry.materialTitles, (QStringList{"Week 1", "Week 2"}));
    EXPECT_FALSE(entry.cardWidthInches.has_value());
    EXPECT_TRUE(QFile::exists(historyPath()));

    vm->copyResult();
    EXPECT_EQ(Pasteboard::text(), vm->generatedContent());
}

TEST_F(StudyToolsViewModelTest, IndexCardUnderAGermanLocaleKeepsItsSizeAndIsSavedWithIt)
{
    cache.page(QStringLiteral("w1"), QStringLiteral("Week 1"), QStringLiteral("<p>Cells.</p>"));
    load(42);
    vm->selectAll();

    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    generateAndWait(AIStudyTool::indexCard, false, 3.0, 5.0);
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(previous);

    const nlohmann::json body = lastStudyToolBody();
    EXPECT_EQ(body["config"], "indexCard");
    const QString system = QString::fromStdString(body["systemPrompt"]);
    EXPECT_TRUE(system.endsWith(QStringLiteral("fit on a 3.0×5.0 inch index card. Be ruthlessly concise.")));
    ASSERT_EQ(history->entries().size(), 1);
    EXPECT_EQ(history->entries()[0].cardWidthInches, 3.0);
    EXPECT_EQ(history->entries()[0].cardHeightInches, 5.0);
    EXPECT_EQ(history->entries()[0].cardDoubleSided, false);
}

TEST_F(StudyToolsViewModelTest, FailedRequestsAreShownButNeverSaved)
{
    cache.page(QStringLiteral("w1"), QStringLiteral("Week 1"), QStringLiteral("<p>Cells.</p>"));
    load(42);
    vm->selectAll();
    for (const int status : {429, 503}) {
        SCOPED_TRACE(status);
        env.server().injectFault("/v1/ai/study-tool",
                                 backend::Fault::withStatus(status, R"({"error":{"code":"x","message":"busy"}})"));
        generateAndWait(AIStudyTool::studyGuide);
        env.server().clearFaults();
        EXPECT_TRUE(vm->generationFailed());
        EXPECT_FALSE(vm->generatedContent().isEmpty());
        EXPECT_FALSE(vm->isGenerating());
        EXPECT_TRUE(history->entries().isEmpty());
        EXPECT_FALSE(QFile::exists(historyPath()));
    }
}

TEST_F(StudyToolsViewModelTest, NothingWithTextSendsNothingAndShowsTheWarning)
{
    cache.page(QStringLiteral("w1"), QStringLiteral("Week 1"), std::nullopt);
    cache.text(QStringLiteral("page_w2"), QString());
    cache.page(QStringLiteral("w2"), QStringLiteral("Week 2"), QStringLiteral("<p>x</p>"));
    load(42);
    vm->selectAll();

    generateAndWait(AIStudyTool::studyGuide);
    EXPECT_EQ(vm->generatedContent(), StudyToolPrompt::noTextWarning());
    EXPECT_FALSE(vm->isGenerating());
    EXPECT_EQ(vm->lastGeneratedTool(), AIStudyTool::studyGuide);
    EXPECT_EQ(countTo("/ai/study-tool"), 0u);
    EXPECT_TRUE(queries.isEmpty());
    EXPECT_EQ(quotaRefreshes, 0);
    EXPECT_TRUE(history->entries().isEmpty());
}

TEST_F(StudyToolsViewModelTest, ASecondGenerateWhileOneRunsIsIgnored)
{
    cache.page(QStringLiteral("w1"), QStringLiteral("Week 1"), QStringLiteral("<p>Cells.</p>"));
    load(42);
    // Nothing selected: nothing starts.
    vm->generate(AIStudyTool::studyGuide, false, 3, 5);
    EXPECT_FALSE(vm->isGenerating());
    EXPECT_FALSE(vm->lastGeneratedTool().has_value());

    vm->selectAll();
    env.server().injectFault("/v1/ai/study-tool", backend::Fault::delayed(std::chrono::milliseconds(300)));
    QSignalSpy finished(vm.get(), &StudyToolsViewModel::generationFinished);
    vm->generate(AIStudyTool::studyGuide, false, 3, 5);
    ASSERT_TRUE(vm->isGenerating());
    vm->generate(AIStudyTool::indexCard, false, 3, 5);
    EXPECT_EQ(vm->activeTool(), AIStudyTool::studyGuide);
    vm->copyResult();
    EXPECT_EQ(Pasteboard::text(), QString());
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(countTo("/ai/study-tool"), 1u);
}

TEST_F(StudyToolsViewModelTest, PracticeExamRepliesAreShownNotSaved)
{
    cache.page(QStringLiteral("w1"), QStringLiteral("Week 1"), QStringLiteral("<p>Cells.</p>"));
    load(42);
    vm->selectAll();
    generateAndWait(AIStudyTool::practiceExam);
    const nlohmann::json body = lastStudyToolBody();
    EXPECT_EQ(body["config"], "studyGuide");
    EXPECT_TRUE(QString::fromStdString(body["userPrompt"]).contains(QStringLiteral("comprehensive practice exam calibrated")));
    EXPECT_FALSE(vm->generatedContent().isEmpty());
    EXPECT_TRUE(history->entries().isEmpty());
}

TEST_F(StudyToolsViewModelTest, TheViewModelGoingAwayMidRequestCrashesNothing)
{
    cache.page(QStringLiteral("w1"), QStringLiteral("Week 1"), QStringLiteral("<p>Cells.</p>"));
    load(42);
    vm->selectAll();
    env.server().injectFault("/v1/ai/study-tool", backend::Fault::delayed(std::chrono::milliseconds(200)));
    vm->generate(AIStudyTool::studyGuide, false, 3, 5);
    rowTester.reset();
    vm.reset();
    QTest::qWait(600);
    history->waitForPendingWork();
    EXPECT_TRUE(history->entries().isEmpty());
}

TEST_F(StudyToolsViewModelTest, AResultThatCouldNotBeWrittenToTheHistorySaysSo)
{
    cache.page(QStringLiteral("w1"), QStringLiteral("Week 1"), QStringLiteral("<p>Cells divide.</p>"));
    load(42, {course(42, QStringLiteral("Biology"))});
    selectIds({QStringLiteral("page_w1")});

    AtomicFile::setFailureInjectorForTesting([](const QString &path) {
        return path.endsWith(QStringLiteral("study_tool_history.json")) ? ENOSPC : 0;
    });
    QSignalSpy changed(vm.get(), &StudyToolsViewModel::historySaveErrorChanged);
    generateAndWait(AIStudyTool::studyGuide);
    if (changed.isEmpty()) {
        ASSERT_TRUE(changed.wait(2000));
    }
    AtomicFile::setFailureInjectorForTesting({});
    EXPECT_TRUE(vm->historySaveError().startsWith(QStringLiteral("Not saved to History: ")))
        << vm->historySaveError().toStdString();
    EXPECT_FALSE(vm->generatedContent().isEmpty()); // the result itself is still shown

    // The next generation starts with a clean slate and, written, shows nothing.
    generateAndWait(AIStudyTool::studyGuide);
    EXPECT_TRUE(vm->historySaveError().isEmpty());
}
