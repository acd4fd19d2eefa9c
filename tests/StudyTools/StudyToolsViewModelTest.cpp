// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Backend/AIServiceTestSupport.h"
#include "Platform/AtomicFile.h"
#include "Platform/Pasteboard.h"
#include "Platform/Paths.h"
#include "Platform/Workspace.h"
#include "StudyTools/StudyToolHistoryStore.h"
#include "StudyTools/StudyToolsViewModel.h"
#include "StudyToolsFixtures.h"
#include "support/HangTimeout.h"
#include "support/LogCapture.h"
#include "support/Sentinels.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <clocale>

using Type = StudyMaterialItem::MaterialType;

namespace {

QCoro::Task<QList<RetrievalResult>> answerWith(QList<RetrievalResult> results)
{
    co_return results;
}

// The request's outcome, counted once it has come back.
QCoro::Task<AIService::StudyToolOutcome> counted(QCoro::Task<AIService::StudyToolOutcome> request, int *answers)
{
    AIService::StudyToolOutcome outcome = co_await std::move(request);
    ++*answers;
    co_return outcome;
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
            ++studyToolAsks;
            return counted(service->studyToolOutcome(std::move(system), std::move(user), std::move(config)),
                           &studyToolAnswers);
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
            ASSERT_TRUE(finished.wait(hangTimeoutMs));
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
    int studyToolAsks = 0;
    int studyToolAnswers = 0;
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

TEST_F(StudyToolsViewModelTest, QuickCourseSwitchesPublishOnlyTheLastAndLoadsGoOnAfterward)
{
    std::vector<std::unique_ptr<CourseCacheFixture>> courses;
    for (const qint64 id : {101, 102, 103, 104}) {
        courses.push_back(std::make_unique<CourseCacheFixture>(id));
        for (int i = 0; i < 40; ++i)
            courses.back()->page(QStringLiteral("p%1").arg(i), QStringLiteral("Course %1 page %2").arg(id).arg(i),
                                 QStringLiteral("<p>%1</p>").arg(QString(2000, QLatin1Char('x'))));
    }

    QStringList published;
    QObject::connect(vm.get(), &StudyToolsViewModel::materialsLoaded,
                     [&] { published.append(vm->allMaterials().value(0).title.section(QLatin1Char(' '), 0, 1)); });
    auto first = vm->loadMaterials(101, {});
    auto second = vm->loadMaterials(102, {});
    auto third = vm->loadMaterials(103, {});
    QCoro::waitFor(std::move(third));
    QCoro::waitFor(std::move(second));
    QCoro::waitFor(std::move(first));
    EXPECT_EQ(published, QStringList{QStringLiteral("Course 103")});
    EXPECT_EQ(vm->currentCourseId(), 103);
    EXPECT_EQ(vm->materialCount(), 40);
    EXPECT_FALSE(vm->isLoading());

    // Skipped loads leave the loading thread free for the next.
    load(104);
    EXPECT_EQ(published.last(), QStringLiteral("Course 104"));
    EXPECT_EQ(vm->materialCount(), 40);
}

TEST_F(StudyToolsViewModelTest, AViewModelGoneMidLoadLeavesTheNextLoadWorking)
{
    cache.page(QStringLiteral("a"), QStringLiteral("Page A"), QStringLiteral("<p>alpha</p>"));
    auto orphaned = vm->loadMaterials(42, {});
    rowTester.reset();
    vm.reset();
    QCoro::waitFor(std::move(orphaned));

    StudyToolsViewModel next;
    QCoro::waitFor(next.loadMaterials(42, {}));
    ASSERT_EQ(next.materialCount(), 1);
    EXPECT_EQ(next.allMaterials()[0].title, QStringLiteral("Page A"));
}

TEST_F(StudyToolsViewModelTest, EachMaterialKeepsItsOwnGraphemeCount)
{
    // Every page has a different count, so a count given to the wrong material shows. Combining
    // marks, flags and CR LF are one character each.
    const QString accented = QStringLiteral("e\u0301");
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    QHash<QString, qint64> expected;
    for (int i = 0; i < 120; ++i) {
        const QString id = QStringLiteral("page_p%1").arg(i, 3, 10, QLatin1Char('0'));
        const QString text = accented.repeated(i) + QStringLiteral("\r\n") + flag.repeated(i % 7) + QStringLiteral("z");
        cache.page(id.mid(5), QStringLiteral("Page %1").arg(i), std::nullopt);
        cache.text(id, text);
        expected.insert(id, i + 1 + i % 7 + 1);
    }
    cache.page(QStringLiteral("empty"), QStringLiteral("Empty"), std::nullopt); // no text: counts nothing

    LogCapture log;
    load(42);
    qint64 total = 0;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        vm->deselectAll();
        vm->toggleSelection(it.key());
        EXPECT_EQ(vm->selectedTotalChars(), it.value()) << it.key().toStdString();
        total += it.value();
    }
    vm->selectAll();
    EXPECT_EQ(vm->selectedTotalChars(), total);
    EXPECT_FALSE(log.linesContaining(QStringLiteral("Loaded 121 materials (120 with content, %1 total chars)").arg(total))
                     .isEmpty());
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
    ASSERT_TRUE(finished.wait(hangTimeoutMs));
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
    // The run builds its prompt on a worker and then finds its view model gone; a request it made
    // all the same is answered. Once both have happened, whatever they set off has run.
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(waitForQueuedEvents());
    ASSERT_TRUE(QTest::qWaitFor([&] { return studyToolAnswers == studyToolAsks; }, hangTimeoutMs)) << "a reply never came";
    ASSERT_TRUE(waitForQueuedEvents());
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
        ASSERT_TRUE(changed.wait(hangTimeoutMs));
    }
    AtomicFile::setFailureInjectorForTesting({});
    EXPECT_TRUE(vm->historySaveError().startsWith(QStringLiteral("Not saved to History: ")))
        << vm->historySaveError().toStdString();
    EXPECT_FALSE(vm->generatedContent().isEmpty()); // the result itself is still shown

    // The next generation starts with a clean slate and, written, shows nothing.
    generateAndWait(AIStudyTool::studyGuide);
    EXPECT_TRUE(vm->historySaveError().isEmpty());
}

TEST_F(StudyToolsViewModelTest, ChoosingAnotherCoursePutsTheShownResultAway)
{
    cache.page(QStringLiteral("w1"), QStringLiteral("Week 1"), QStringLiteral("<p>Cells divide.</p>"));
    load(42, {course(42, QStringLiteral("Biology"))});
    vm->selectAll();
    generateAndWait(AIStudyTool::studyGuide);
    ASSERT_FALSE(vm->generatedContent().isEmpty());

    // Reloading the same course (as the linked-documents pass does) keeps it.
    load(42, {course(42, QStringLiteral("Biology"))});
    EXPECT_FALSE(vm->generatedContent().isEmpty());

    QSignalSpy changed(vm.get(), &StudyToolsViewModel::generatedContentChanged);
    load(7, {course(7, QStringLiteral("History"))});
    EXPECT_TRUE(vm->generatedContent().isEmpty());
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(history->entries().size(), 1); // still in the History tab
}

// What the desktop could not open about a result ("No file manager is set up.") is about that
// result: another result, or the result put away, takes the sentence with it.
TEST_F(StudyToolsViewModelTest, WhatTheDesktopCouldNotOpenGoesWithItsResult)
{
    Workspace::shared().setOpener({[](const QUrl &) { return false; }, [](const QUrl &) { return false; }});
    struct Restore
    {
        ~Restore() { Workspace::shared().setOpener(Workspace::desktopOpener()); }
    } restore;
    cache.page(QStringLiteral("w1"), QStringLiteral("Week 1"), QStringLiteral("<p>Cells divide.</p>"));
    load(42, {course(42, QStringLiteral("Biology"))});
    vm->selectAll();
    generateAndWait(AIStudyTool::studyGuide);
    ASSERT_FALSE(vm->generatedContent().isEmpty());
    // A study guide saved as a PDF that the desktop cannot show.
    const QString saved = Paths::dataDir() + QStringLiteral("/Biology Study Guide.pdf");
    QDir().mkpath(Paths::dataDir());
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    file.close();
    const auto failToShow = [this, saved] {
        vm->openProblem().revealFile(saved);
        ASSERT_EQ(vm->openProblem().message(), QStringLiteral("No file manager is set up."));
    };

    failToShow();
    generateAndWait(AIStudyTool::indexCard);
    EXPECT_FALSE(vm->openProblem().isShown()) << "a new result";

    failToShow();
    vm->dismissResult();
    EXPECT_FALSE(vm->openProblem().isShown()) << "the result put away";
}
