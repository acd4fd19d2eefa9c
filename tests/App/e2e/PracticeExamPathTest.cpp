// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A practice exam through the real window, against the demo school and the backend stand-in's
// offline model: a new student signs in, "Sync Data" copies and indexes the courses, and from AI
// Study Tools the Statistics course's materials become an exam that is taken by key, reviewed,
// retried and left with "New Exam". The math question, its feedback and the results are saved in
// both appearances at two sizes and checked for readable control text.
#include "App/Hub/DashboardViewModel.h"
#include "App/Shell/MainWindowController.h"
#include "Backend/AccountSignInModel.h"
#include "Backend/AppAuthViewModel.h"
#include "Backend/AuthService.h"
#include "Backend/EmailVerificationModel.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "CanvasAuth/LoginViewModel.h"
#include "CanvasAuth/SchoolPickerModel.h"
#include "KeyboardFocus.h"
#include "PracticeExam/PracticeExamViewModel.h"
#include "ScreenCapture.h"
#include "StudyTools/StudyToolsViewModel.h"
#include "WebTestEnvironment.h"
#include "WebTestSupport.h"
#include "WebWait.h"
#include "WalkSignIn.h"
#include "WindowWalk.h"
#include "backend/BackendServer.h"
#include "demo-school/DemoSchoolServer.h"
#include "support/QuickClicks.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Kind = PracticeExamPhase::Kind;

constexpr qint64 statisticsCourse = 102;

// Popups (menus) live above the window's content item, so the search starts at the root item.
QQuickItem *findByText(QQuickWindow *window, const char *className, const QString &text)
{
    QQuickItem *content = window->contentItem();
    return visibleWithText(content->parentItem() ? content->parentItem() : content, className, text);
}

QList<QQuickItem *> itemsOfClass(QQuickItem *root, const char *className)
{
    QList<QQuickItem *> found;
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (QByteArray(item->metaObject()->className()).contains(className) && item->isVisible())
            found.append(item);
        pending += item->childItems();
    }
    return found;
}

// A student's click: once the window is at rest (a picture does not wait for that), so the item is
// where it stays, scrolled into view; then what the click started has come to rest.
void click(QQuickWindow *window, QQuickItem *item)
{
    ASSERT_TRUE(item);
    waitForSceneAtRest(*window);
    clickItem(*window, item);
    waitForSceneAtRest(*window);
}

// The key that picks `label`: a digit for a-d ("1"-"4") on even questions, the letter on odd ones.
Qt::Key keyFor(const QString &label, int questionIndex)
{
    const int offset = label.toLower().at(0).unicode() - 'a';
    if (offset < 0 || offset > 3)
        return Qt::Key_unknown;
    return questionIndex % 2 == 0 ? Qt::Key(Qt::Key_1 + offset) : Qt::Key(Qt::Key_A + offset);
}

// A wrong choice's label for a question with choices.
QString wrongLabel(const ExamQuestion &question)
{
    for (const AnswerChoice &choice : question.choices.value_or(QList<AnswerChoice>{}))
        if (choice.label.compare(question.correctAnswer, Qt::CaseInsensitive) != 0)
            return choice.label;
    return {};
}

} // namespace

TEST(PracticeExamPathTest, TakesAPracticeExamFromTheStatisticsMaterialsByKeyAndRetriesTheMissedQuestion)
{
    WebTestEnvironment environment;
    QuickCourseSync quickCourseSync;

    WalkStandIns standIns(environment.dataDir(), true);
    ASSERT_TRUE(standIns.started);
    backend::BackendServer &backendServer = standIns.backend;

    ScreenHarness harness;
    QQmlComponent component(&harness.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/Main.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    window->resize(900, 600);
    window->show();
    ScreenCapture capture(window, ContrastAudit::Scope::allTexts, {QSize(900, 600), QSize(1366, 768), QSize(1440, 900)});

    // 1. Sign in: a new account confirmed with the mailed code, then the demo school.
    createAccountAndSignInToSchool(window, standIns, QStringLiteral("Exam Student"),
                                   QStringLiteral("exam.student@example.edu"));
    ASSERT_FALSE(HasFatalFailure());
    MainWindowController *controller = findIn<MainWindowController>(window);
    DashboardViewModel *hub = controller->hub();
    if (waitUntil([&] { return controller->showOnboarding(); }, 5000)) {
        pressKey(window, Qt::Key_Escape); // skips the first-run tour
        ASSERT_TRUE(waitUntil([&] { return !controller->showOnboarding(); }));
    }

    // 2. "Sync Data" (Ctrl+R) copies the courses and indexes them for the exam's review passages.
    // On a loaded machine the first load, or a tour that opens late and takes the keys, may still
    // be under way when the walk gets here: the student would press again.
    ASSERT_TRUE(waitUntil([&] { return !hub->isLoadingInitial(); }));
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (controller->showOnboarding()) {
            pressKey(window, Qt::Key_Escape);
            ASSERT_TRUE(waitUntil([&] { return !controller->showOnboarding(); }));
        }
        pressKey(window, Qt::Key_R, Qt::ControlModifier);
        started = waitUntil([&] { return hub->isSyncing(); }, 5000);
    }
    ASSERT_TRUE(started) << "Ctrl+R started no sync";
    ASSERT_TRUE(waitUntil([&] { return !hub->isSyncing(); }, 120000));
    EXPECT_FALSE(hub->errorMessage().has_value()) << hub->errorMessage().value_or(QString()).toStdString();
    QList<qint64> available;
    for (const CanvasCourse &course : hub->courses())
        if (course.isAvailable())
            available.append(course.id);
    ASSERT_TRUE(available.contains(statisticsCourse));
    ASSERT_TRUE(waitUntil([&] { return !courseWorkRuns(available); }, 180000)) << "deep ingestion never ended";
    ASSERT_TRUE(QFileInfo::exists(VectorStore::filePath(statisticsCourse)));

    // 3. AI Study Tools: the Statistics course from the course menu, then three of its materials.
    hub->setSelectedTab(DashboardTab::studyTools);
    ASSERT_TRUE(waitUntil([&] { return findItem(window, "studyToolsTab") != nullptr; }));
    click(window, findItem(window, "courseMenu"));
    QQuickItem *statistics = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (statistics = findByText(window, "MenuItem", QStringLiteral("Introduction to Statistics"))) != nullptr;
    })) << "the course menu does not list the Statistics course";
    click(window, statistics);
    StudyToolsViewModel *tools = hub->studyToolsVM();
    ASSERT_TRUE(waitUntil([&] { return hub->studyToolsSelectedCourseId() == statisticsCourse && !tools->isLoading()
                                       && tools->materialCount() > 0; }))
        << "the Statistics course's materials never showed";
    QQuickItem *materialList = findItem(window, "materialList");
    ASSERT_TRUE(materialList);
    int picked = 0;
    QStringList pickedTitles;
    for (QQuickItem *row : itemsOfClass(materialList, "MaterialRow")) {
        if (picked == 3)
            break;
        if (row->property("isHeader").toBool() || !row->property("hasText").toBool())
            continue;
        const QRectF rect = row->mapRectToItem(materialList, QRectF(0, 0, row->width(), row->height()));
        if (rect.bottom() > materialList->height())
            continue; // below the fold at the small window
        click(window, row);
        pickedTitles.append(row->property("title").toString());
        ++picked;
    }
    ASSERT_GE(picked, 1) << "no material with text to pick";
    EXPECT_EQ(tools->selectedCount(), picked);

    // 4. Practice Exam, "Start Practice Exam": the model is held back a little so the generating
    // screen can be seen.
    click(window, findItem(window, "tool1"));
    ASSERT_EQ(tools->selectedToolIndex(), 1);
    QQuickItem *generate = findItem(window, "generateButton");
    ASSERT_TRUE(generate && generate->isEnabled());
    backendServer.injectFault("/v1/ai/study-tool", backend::Fault::delayed(std::chrono::milliseconds(35000)).limitedTo(1));
    PracticeExamViewModel *exam = hub->practiceExamVM();
    click(window, generate);
    ASSERT_TRUE(waitUntil([&] { return exam->phaseKind() == Kind::generating && controller->practiceExamShown(); }));
    QQuickItem *creating = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (creating = findByText(window, "QQuickText", QStringLiteral("Creating Your Exam"))) != nullptr;
    }));
    ASSERT_TRUE(shown(findItem(window, "cancelGenerationButton")));
    capture.capture(QStringLiteral("20-exam-creating"));
    EXPECT_EQ(exam->phaseKind(), Kind::generating) << "the pictures may show the summary, not the generating screen";

    // A backend that does not answer must not hold the window: Escape ends the exam and the
    // student is back in AI Study Tools; the late reply is dropped. Then the exam is asked for again
    // at once, while the exam's layer is still fading away: that click must not be lost to it. The
    // second reply is quick, so the exam may be ready before it is seen generating.
    pressKey(window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return exam->phaseKind() == Kind::idle && !controller->practiceExamShown(); }));
    ASSERT_TRUE(waitUntil([&] { return shown(findItem(window, "generateButton")); }));
    EXPECT_NE(findItem(window, "studyToolsTab"), nullptr);
    click(window, findItem(window, "generateButton"));
    ASSERT_TRUE(waitUntil([&] { return exam->phaseKind() != Kind::idle; })) << "the click after Escape was lost";

    ASSERT_TRUE(waitUntil([&] { return exam->phaseKind() != Kind::generating; }, 120000));
    ASSERT_EQ(exam->phaseKind(), Kind::ready) << exam->errorMessage().toStdString();
    // The request carried the picked materials and the course's review passages.
    std::string body;
    for (const auto &request : backendServer.requests())
        if (request.path == "/v1/ai/study-tool")
            body = request.body;
    const QString sent = QString::fromStdString(body);
    EXPECT_TRUE(sent.contains(QStringLiteral("Generate exactly")));
    EXPECT_TRUE(sent.contains(QStringLiteral("Related Course Passages"))) << "no review passage from the course index";
    for (const QString &title : pickedTitles)
        EXPECT_TRUE(sent.contains(QStringLiteral("• ") + title + QStringLiteral(" ("))) << title.toStdString();
    const PracticeExam &generated = *exam->exam();
    ASSERT_GE(generated.questions.size(), 3);
    ASSERT_TRUE(waitUntil([&] { return shown(findItem(window, "startExamButton")); }));
    EXPECT_EQ(findItem(window, "examTitle")->property("text").toString(), exam->examTitle());
    capture.capture(QStringLiteral("21-exam-summary"));

    // 5. The questions by key: the first one wrong, the rest right; Return or Enter checks, Return
    // moves on.
    click(window, findItem(window, "startExamButton"));
    ASSERT_TRUE(waitUntil([&] { return exam->phaseKind() == Kind::question; }));
    bool pictured = false;
    QString missedId;
    QString missedText;
    // A key goes to the view that holds the keys: each new view takes them a frame or more after
    // it is shown.
    const auto keysReach = [&](const char *viewName) {
        return takeKeyboard(window) && waitUntil([&] {
            const QQuickItem *view = findItem(window, viewName);
            return view && view->hasActiveFocus();
        });
    };
    for (int i = 0; i < generated.questions.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(waitUntil([&] { return exam->phaseKind() == Kind::question && exam->currentQuestionIndex() == i
                                           && findItem(window, "checkAnswerButton") != nullptr; }));
        const ExamQuestion question = *exam->currentQuestion();
        const bool answerWrong = i == 0;
        const QString label = answerWrong ? wrongLabel(question) : question.correctAnswer;
        if (answerWrong) {
            missedId = question.id.toString();
            missedText = question.text;
        }
        ASSERT_TRUE(waitForSceneAtRest(*window)); // the question is in place
        ASSERT_TRUE(keysReach("questionView")) << "the question never took the keys";
        pressKey(window, keyFor(label, i));
        ASSERT_TRUE(exam->selectedAnswer().has_value()) << "the key picked no choice";
        EXPECT_EQ(exam->selectedAnswer()->compare(label, Qt::CaseInsensitive), 0);
        const bool withFraction = !pictured && question.text.contains(QStringLiteral("⟨frac§"));
        if (withFraction) {
            EXPECT_FALSE(itemsOfClass(findItem(window, "questionText"), "FractionView").isEmpty())
                << "the fraction is not drawn as one";
            capture.capture(QStringLiteral("22-exam-question-fraction"));
        }
        pressKey(window, i % 2 == 0 ? Qt::Key_Return : Qt::Key_Enter);
        ASSERT_TRUE(waitUntil([&] { return exam->phaseKind() == Kind::feedback
                                           && findItem(window, "nextButton") != nullptr; }));
        EXPECT_EQ(exam->userAnswers().last().isCorrect, !answerWrong);
        EXPECT_EQ(findItem(window, "feedbackTitle")->property("text").toString() == QStringLiteral("Not quite!"),
                  answerWrong);
        if (withFraction) {
            capture.capture(QStringLiteral("23-exam-feedback-fraction"));
            pictured = true;
        }
        ASSERT_TRUE(keysReach("feedbackView")) << "the feedback never took the keys";
        pressKey(window, Qt::Key_Return);
    }
    EXPECT_TRUE(pictured) << "the offline exam had no question with a fraction";

    // 6. Results: one missed question, retried with its correct answer.
    ASSERT_TRUE(waitUntil([&] { return exam->phaseKind() == Kind::results
                                       && shown(findItem(window, "retryMissedButton")); }));
    const int total = int(generated.questions.size());
    EXPECT_EQ(exam->examResults()->missedQuestions.size(), 1);
    EXPECT_EQ(exam->examResults()->missedQuestions.first().id.toString(), missedId);
    // All but one right, rounded to the nearest whole percent.
    EXPECT_EQ(findItem(window, "scorePercent")->property("text").toString(),
              QStringLiteral("%1%").arg(std::lround(100.0 * (total - 1) / total)));
    capture.capture(QStringLiteral("24-exam-results"));

    click(window, findItem(window, "retryMissedButton"));
    ASSERT_TRUE(waitUntil([&] { return exam->phaseKind() == Kind::question && exam->isRetryMode(); }));
    EXPECT_EQ(exam->totalQuestions(), 1);
    const ExamQuestion retried = *exam->currentQuestion();
    EXPECT_EQ(retried.text, missedText); // the retry asks it again as a fresh question
    ASSERT_TRUE(keysReach("questionView")) << "the retried question never took the keys";
    pressKey(window, keyFor(retried.correctAnswer, 1));
    pressKey(window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return exam->phaseKind() == Kind::feedback; }));
    ASSERT_TRUE(keysReach("feedbackView")) << "the retried question's feedback never took the keys";
    pressKey(window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return exam->phaseKind() == Kind::results
                                       && shown(findItem(window, "newExamButton")); }));
    EXPECT_TRUE(exam->examResults()->missedQuestions.isEmpty());
    EXPECT_FALSE(shown(findItem(window, "retryMissedButton")));
    capture.capture(QStringLiteral("25-exam-retry-results"));

    // 7. "New Exam" closes the exam and leaves the tools panel with the selection as it was.
    click(window, findItem(window, "newExamButton"));
    ASSERT_TRUE(waitUntil([&] { return exam->isIdle() && !controller->practiceExamShown(); }));
    ASSERT_TRUE(waitUntil([&] { return shown(findItem(window, "generateButton")); }));
    EXPECT_EQ(tools->selectedCount(), picked);

    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();

    root.reset();
}
