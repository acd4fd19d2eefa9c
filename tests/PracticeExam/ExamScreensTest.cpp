// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The exam screen under the offscreen platform: every phase loads without a QML warning, keys
// and buttons drive the view model, and the normaliser's characters all have glyphs.

#include "ExamTestSupport.h"
#include "PracticeExam/ExamFormat.h"
#include "Platform/DefaultsStore.h"
#include "Ui/Theme.h"
#include "support/QuickFrames.h"
#include "support/HangTimeout.h"
#include "support/Sentinels.h"
#include "support/ReachableItems.h"
#include "support/TestEnvironment.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRawFont>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)

namespace {

QCoro::Task<AIService::StudyToolOutcome> answerAtOnce(QString text)
{
    co_return AIService::StudyToolOutcome{std::move(text), true};
}

QCoro::Task<QList<RetrievalResult>> noPassages(QString, std::int64_t)
{
    co_return QList<RetrievalResult>{};
}

// Holds replies back until the test lets them through.
class ReplyGate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

QCoro::Task<AIService::StudyToolOutcome> answerWhenOpened(ReplyGate *gate, QString text)
{
    co_await qCoro(gate, &ReplyGate::opened);
    co_return AIService::StudyToolOutcome{std::move(text), true};
}

QList<QQuickItem *> allItems(QQuickItem *root)
{
    QList<QQuickItem *> items{root};
    for (QQuickItem *child : root->childItems())
        items += allItems(child);
    return items;
}

QQuickItem *named(QQuickItem *root, const QString &name)
{
    for (QQuickItem *item : allItems(root))
        if (item->objectName() == name && item->isVisible())
            return item;
    return nullptr;
}

// A reply with a fraction, a limit, a root, a choiceless question and an upper-case label set.
const char *examJson = R"({"title": "Practice Exam: Limits and Fractions", "topic": "Calculus", "questions": [
 {"number": 1, "text": "What is \\lim_{x \\to 4} (x² − 16)/(x − 4)? Use ⟨lim§x§4§⟩ ⟨frac§x² − 16§x − 4⟩ and ⟨sqrt§16⟩.",
  "type": "multiple_choice", "choices": [{"label": "a", "text": "4"}, {"label": "b", "text": "8"},
  {"label": "c", "text": "⟨frac§1§8⟩"}, {"label": "d", "text": "∞"}], "correct_answer": "b",
  "explanation": "Correct answer: b) 8. Factor x² − 16 = (x − 4)(x + 4), so the limit is 4 + 4 = 8.",
  "topic": "Limits", "difficulty": "easy"},
 {"number": 2, "text": "⟨sum§i=1§n⟩ i equals ⟨frac§n(n+1)§2⟩.", "type": "true_false",
  "choices": [{"label": "A", "text": "True"}, {"label": "B", "text": "False"}], "correct_answer": "a",
  "explanation": "Correct answer: A) True. ⟨intg§0§1⟩ x dx = ⟨frac§1§2⟩ too.", "topic": "Series", "difficulty": "hard"},
 {"number": 3, "text": "Explain ⟨nrt§3§8⟩ in words.", "type": "free_response", "correct_answer": "2",
  "explanation": "The cube root of 8 is 2.", "topic": "", "difficulty": "medium"}]})";

class ExamScreens : public ::testing::Test
{
protected:
    ExamScreens()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) { warnings += list; });
        vm.setClockForTesting(clock.clock());
        vm.setServicesForTesting({noPassages, [](QString, QString, AIRequestConfig, QObject *) {
                                      return answerAtOnce(QString::fromUtf8(examJson));
                                  }});
    }
    ~ExamScreens() override
    {
        DefaultsStore::standard().setString(Theme::themeModeKey, QStringLiteral("light"));
        for (QQmlError &warning : warnings)
            ADD_FAILURE() << warning.toString().toStdString();
    }

    QQuickItem *show(QSize size = {900, 600})
    {
        window.resize(size);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Vemparisto.PracticeExam\nPracticeExamView {}\n",
                          QUrl(QStringLiteral("qrc:/examscreens/Host.qml")));
        auto *view = qobject_cast<QQuickItem *>(component.beginCreate(engine.rootContext()));
        if (!view) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        view->setProperty("vm", QVariant::fromValue<QObject *>(&vm));
        view->setParentItem(window.contentItem());
        view->setParent(window.contentItem()); // goes with the window, as an item declared in it would
        view->setSize(size);
        component.completeCreate();
        QObject::connect(view, SIGNAL(dismiss()), &vm, SLOT(reset()));
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(waitForNextFrame(window));
        return view;
    }

    // The frame that shows the phase the view model is in, laid out.
    void drawn() { ASSERT_TRUE(waitForNextFrame(window)) << "no frame drawn"; }

    // The view model's phase once it has become `name`.
    // The phase, and for one that answers keys its view holding them: a view takes the keys a
    // frame or more after it is shown, and a key sent before goes nowhere.
    bool reaches(const QString &name)
    {
        if (!QTest::qWaitFor([&] { return vm.phaseName() == name; }, hangTimeoutMs))
            return false;
        const QString keyed = name == QLatin1String("question")   ? QStringLiteral("questionView")
                              : name == QLatin1String("feedback") ? QStringLiteral("feedbackView")
                                                                   : QString();
        return keyed.isEmpty() || QTest::qWaitFor([&] {
            const QQuickItem *keys = named(window.contentItem(), keyed);
            return keys && keys->hasActiveFocus();
        }, hangTimeoutMs);
    }

    // A real click where the item is laid out in view; below the fold (a long results page) its
    // action.
    void click(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        drawn();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        if (QRectF(QPointF(0, 0), QSizeF(window.size())).contains(centre))
            QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
        else
            ASSERT_TRUE(QMetaObject::invokeMethod(item, "clicked"));
    }

    // Once the score ring has grown and every entrance has run.
    void keepPicture(const QString &name)
    {
        const QString folder = qEnvironmentVariable("VEMPARISTO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        ASSERT_TRUE(waitForSceneAtRest(window));
        QDir().mkpath(folder);
        EXPECT_TRUE(window.grabWindow().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    }

    // Starts a generation; the replies these tests give come at once or when a gate opens.
    void generate(const QString &materialTitle = QStringLiteral("Week 1"))
    {
        vm.generate({StudyMaterialItem{QStringLiteral("m"), materialTitle, {}, 1, {}, QStringLiteral("x"), {}}},
                    QStringLiteral("Beginner"), QString(), 0.3);
    }

    TestEnvironment environment;
    TestClock clock;
    PracticeExamViewModel vm;
    QQmlEngine engine;
    QQuickWindow window;
    QList<QQmlError> warnings;
};

} // namespace

TEST_F(ExamScreens, EveryPhaseLoadsAndKeysDriveTheExam)
{
    QQuickItem *view = show();
    ASSERT_TRUE(view);

    // Generating: progress and the way out, no exam controls.
    vm.setPhase({PracticeExamPhase::Kind::generating, 0, {}});
    drawn();
    EXPECT_NE(named(view, QStringLiteral("generationProgress")), nullptr);
    EXPECT_NE(named(view, QStringLiteral("cancelGenerationButton")), nullptr);
    EXPECT_EQ(named(view, QStringLiteral("quitControl")), nullptr);

    generate();
    ASSERT_TRUE(reaches(QStringLiteral("ready")));
    QQuickItem *pill = named(view, QStringLiteral("difficultyPill"));
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->property("label").toString(), QStringLiteral("1 easy \u00B7 1 medium \u00B7 1 hard"));
    click(named(view, QStringLiteral("startExamButton")));
    ASSERT_TRUE(reaches(QStringLiteral("question")));

    // Keys: "2" picks b, Return submits; an unhandled key changes nothing.
    QTest::keyClick(&window, Qt::Key_E, Qt::NoModifier);
    EXPECT_FALSE(vm.selectedAnswer());
    QTest::keyClick(&window, Qt::Key_2, Qt::NoModifier);
    EXPECT_EQ(vm.selectedAnswer(), QStringLiteral("b"));
    clock.advance(4.2);
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(reaches(QStringLiteral("feedback")));
    QQuickItem *title = named(view, QStringLiteral("feedbackTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Great job!"));
    EXPECT_EQ(named(view, QStringLiteral("correctAnswerLine"))->property("text").toString(),
              QStringLiteral("Correct answer: B. 8"));

    // Return moves on; on the true/false question with labels A and B, "a" selects "A".
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(reaches(QStringLiteral("question")));
    QTest::keyClick(&window, Qt::Key_A, Qt::NoModifier);
    EXPECT_EQ(vm.selectedAnswer(), QStringLiteral("A"));
    QTest::keyClick(&window, Qt::Key_Enter);
    ASSERT_TRUE(reaches(QStringLiteral("feedback")));
    EXPECT_TRUE(vm.userAnswers().last().isCorrect);
    // Scored correct, so its row is marked and the answer line names the choice.
    EXPECT_EQ(named(view, QStringLiteral("correctAnswerLine"))->property("text").toString(),
              QStringLiteral("Correct answer: A. True"));
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(reaches(QStringLiteral("question")));

    // No choices: "Check Answer" is enabled and submits an empty answer.
    QQuickItem *check = named(view, QStringLiteral("checkAnswerButton"));
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isEnabled());
    click(check);
    ASSERT_TRUE(reaches(QStringLiteral("feedback")));
    EXPECT_EQ(named(view, QStringLiteral("feedbackTitle"))->property("text").toString(), QStringLiteral("Not quite!"));
    click(named(view, QStringLiteral("nextButton")));
    ASSERT_TRUE(reaches(QStringLiteral("results")));
    EXPECT_EQ(named(view, QStringLiteral("scorePercent"))->property("text").toString(), QStringLiteral("67%"));

    click(named(view, QStringLiteral("retryMissedButton")));
    ASSERT_TRUE(reaches(QStringLiteral("question")));
    EXPECT_EQ(vm.totalQuestions(), 1);
    // "Quit" asks first: "Cancel" keeps the attempt and its keys, "Quit Exam" ends it.
    click(named(view, QStringLiteral("quitControl")));
    QQuickItem *question = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (question = named(window.contentItem(), QStringLiteral("confirmationMessage"))); },
                                hangTimeoutMs));
    EXPECT_EQ(question->property("text").toString(),
              QStringLiteral("You are on question 1 of 1. Quitting ends this attempt, and your answers so far are not kept."));
    click(named(window.contentItem(), QStringLiteral("cancelButton")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !named(window.contentItem(), QStringLiteral("confirmationMessage")); }, hangTimeoutMs));
    EXPECT_EQ(vm.phaseName(), QStringLiteral("question"));
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_TRUE(reaches(QStringLiteral("feedback"))) << "the question has the keys back";
    click(named(view, QStringLiteral("quitControl")));
    QQuickItem *confirm = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = named(window.contentItem(), QStringLiteral("confirmButton"))); },
                                hangTimeoutMs));
    click(confirm);
    EXPECT_TRUE(reaches(QStringLiteral("idle")));

    // Error: the message shows; "Try Again" resets.
    vm.setPhase({PracticeExamPhase::Kind::error, 0, QStringLiteral("Your session has expired. Please sign in again.")});
    drawn();
    QQuickItem *message = named(view, QStringLiteral("errorMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->property("text").toString(), QStringLiteral("Your session has expired. Please sign in again."));
    click(named(view, QStringLiteral("tryAgainButton")));
    EXPECT_TRUE(reaches(QStringLiteral("idle")));
}

// A backend that never answers must not hold the student on the generating screen: Escape and
// "Cancel" end the exam, and the reply that comes later is dropped.
TEST_F(ExamScreens, GeneratingCanBeLeftByEscapeOrCancel)
{
    ReplyGate gate;
    vm.setServicesForTesting({noPassages, [&gate](QString, QString, AIRequestConfig, QObject *) {
                                  return answerWhenOpened(&gate, QString::fromUtf8(examJson));
                              }});
    QQuickItem *view = show();
    ASSERT_TRUE(view);

    generate();
    ASSERT_EQ(vm.phaseName(), QStringLiteral("generating"));
    drawn();
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(reaches(QStringLiteral("idle")));

    generate();
    ASSERT_EQ(vm.phaseName(), QStringLiteral("generating"));
    click(named(view, QStringLiteral("cancelGenerationButton")));
    EXPECT_TRUE(reaches(QStringLiteral("idle")));

    Q_EMIT gate.opened(); // both replies arrive late
    ASSERT_TRUE(waitForQueuedEvents()); // whatever their resumption queued has run
    EXPECT_EQ(vm.phaseName(), QStringLiteral("idle"));
    EXPECT_FALSE(vm.exam());
}

// The exam covers the main window below its menu bar (26): at the smallest window every control
// of every phase can be reached and no text runs out of its box. The results' times are rounded:
// 2.75 s a question reads 3s.
TEST_F(ExamScreens, EveryPhaseFitsTheSmallestWindow)
{
    const QSize area(900, 600 - 26);
    QQuickItem *view = show(area);
    ASSERT_TRUE(view);
    const auto expectAll = [&](std::initializer_list<const char *> names) {
        for (const char *name : names)
            expectReachable(view, named(view, QString::fromLatin1(name)), name);
    };

    vm.setPhase({PracticeExamPhase::Kind::generating, 0, {}});
    drawn();
    expectAll({"generationProgress", "cancelGenerationButton"});

    generate();
    ASSERT_TRUE(reaches(QStringLiteral("ready")));
    drawn();
    expectAll({"backControl", "examTitle", "difficultyPill", "startExamButton"});
    expectTextFits(named(view, QStringLiteral("examTitle")), "examTitle");

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        if (i == 0)
            vm.startExam();
        else
            vm.nextQuestion();
        ASSERT_TRUE(reaches(QStringLiteral("question")));
        drawn();
        expectAll({"quitControl", "questionText", "checkAnswerButton"});
        if (i == 0)
            expectAll({"choice_a", "choice_b", "choice_c", "choice_d"});
        if (i == 1)
            expectAll({"choice_A", "choice_B"});
        if (i < 2)
            vm.setSelectedAnswer(i == 0 ? QStringLiteral("c") : QStringLiteral("A"));
        clock.advance(2.75);
        vm.submitAnswer();
        ASSERT_TRUE(reaches(QStringLiteral("feedback")));
        drawn();
        expectAll({"feedbackTitle", "correctAnswerLine", "nextButton"});
    }
    vm.nextQuestion();
    ASSERT_TRUE(reaches(QStringLiteral("results")));
    drawn();
    expectAll({"doneButton", "scorePercent", "statCorrect", "statTotalTime", "statAverage", "retryMissedButton",
               "newExamButton"});
    EXPECT_EQ(named(view, QStringLiteral("statTotalTime"))->property("value").toString(), QStringLiteral("8s"));
    EXPECT_EQ(named(view, QStringLiteral("statAverage"))->property("value").toString(), QStringLiteral("3s"));

    vm.setPhase({PracticeExamPhase::Kind::error, 0,
                 QStringLiteral("Failed to generate exam. The AI response wasn't in the expected format. Please try again.")});
    drawn();
    expectAll({"errorMessage", "tryAgainButton", "cancelButton"});
    expectTextFits(named(view, QStringLiteral("errorMessage")), "errorMessage");
}

// An exam whose title takes several lines still shows "Start Exam" within reach at the smallest
// window.
TEST_F(ExamScreens, ALongTitleLeavesStartExamWithinReach)
{
    const QString material = QStringLiteral("Limits, Continuity, Derivatives of Rational Functions, "
                                            "L'Hôpital's Rule and the Squeeze Theorem, with Fractions and Radicals");
    const QString title = QStringLiteral("Practice Exam: ") + material;
    const QString reply = QString::fromUtf8(examJson);
    vm.setServicesForTesting({noPassages, [reply](QString, QString, AIRequestConfig, QObject *) { return answerAtOnce(reply); }});
    QQuickItem *view = show(QSize(900, 600 - 26));
    ASSERT_TRUE(view);
    generate(material);
    ASSERT_TRUE(reaches(QStringLiteral("ready")));
    drawn();
    QQuickItem *shownTitle = named(view, QStringLiteral("examTitle"));
    ASSERT_NE(shownTitle, nullptr);
    EXPECT_EQ(shownTitle->property("text").toString(), title);
    EXPECT_GE(shownTitle->property("lineCount").toInt(), 2);
    for (const char *name : {"examTitle", "difficultyPill", "startExamButton", "backControl"})
        expectReachable(view, named(view, QString::fromLatin1(name)), name);
    keepPicture(QStringLiteral("exam-2-ready-long-title-light-900x574"));
}

TEST_F(ExamScreens, Screenshots)
{
    if (qEnvironmentVariable("VEMPARISTO_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "takes its pictures only where VEMPARISTO_SCREENSHOT_DIR names a folder to keep them in";
    for (const char *mode : {"light", "dark"}) {
        DefaultsStore::standard().setString(Theme::themeModeKey, QString::fromLatin1(mode));
        for (const QSize size : {QSize(900, 600), QSize(1366, 768), QSize(1440, 900)}) {
            window.setColor(Theme::windowBackground());
            QQuickItem *view = show(size);
            ASSERT_TRUE(view);
            const QString suffix = QStringLiteral("-%1-%2x%3").arg(QString::fromLatin1(mode)).arg(size.width()).arg(size.height());
            vm.setPhase({PracticeExamPhase::Kind::generating, 0, {}});
            keepPicture(QStringLiteral("exam-1-generating") + suffix);
            generate();
            ASSERT_TRUE(reaches(QStringLiteral("ready")));
            keepPicture(QStringLiteral("exam-2-ready") + suffix);
            vm.startExam();
            vm.setSelectedAnswer(QStringLiteral("c"));
            keepPicture(QStringLiteral("exam-3-question") + suffix);
            QMetaObject::invokeMethod(view, "quit");
            keepPicture(QStringLiteral("exam-3-ask-quit") + suffix);
            QMetaObject::invokeMethod(window.findChild<QObject *>(QStringLiteral("quitQuestion")), "reject");
            clock.advance(7);
            vm.submitAnswer();
            keepPicture(QStringLiteral("exam-4-feedback") + suffix);
            vm.nextQuestion();
            vm.setSelectedAnswer(QStringLiteral("A"));
            vm.submitAnswer();
            vm.nextQuestion();
            vm.submitAnswer();
            vm.nextQuestion();
            keepPicture(QStringLiteral("exam-5-results") + suffix);
            vm.setPhase({PracticeExamPhase::Kind::error, 0,
                         QStringLiteral("Failed to generate exam. The AI response wasn't in the expected format. "
                                        "Please try again.")});
            keepPicture(QStringLiteral("exam-6-error") + suffix);
            vm.reset();
            delete view;
        }
    }
}

TEST(ExamGlyphs, EveryCharacterTheNormaliserWritesHasAGlyph)
{
    // Every replacement the normaliser can write, and the token delimiters.
    const QString written = QStringLiteral(
        "⁰¹²³⁴⁵⁶⁷⁸⁹ⁿ⁺⁻⁽⁾ⁱˣ₀₁₂₃₄₅₆₇₈₉ₙᵢ₊₋₍₎ₓₐₑₒ∞→←⇒⇐↔⇔πθαβγδΔελμσΣφωΩτρηζνξψΨχκ∑∏∫∂∇·×÷±∓≠≤≥≈≡≪≫∈∉⊂⊃⊆⊇∪∩∅∀∃¬∧∨…⋯√⟨⟩§−");
    const QStringList families = {QStringLiteral("Inter"), QStringLiteral("DejaVu Sans")};
    for (const auto &family : families)
        ASSERT_TRUE(QFontDatabase::hasFamily(family)) << family.toStdString();
    QStringList missing;
    for (const uint scalar : written.toUcs4()) {
        bool found = false;
        for (const auto &family : families) {
            QFont font(family);
            if (QFontMetricsF(font).inFontUcs4(scalar) && QRawFont::fromFont(font).supportsCharacter(scalar)) {
                found = true;
                break;
            }
        }
        if (!found)
            missing.append(QString::number(scalar, 16));
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u' ').toStdString();
}

#include "ExamScreensTest.moc"
