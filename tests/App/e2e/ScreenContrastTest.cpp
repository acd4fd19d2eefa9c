// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Every text of the account screen and of a practice exam's results, captions, pills and the
// legal line included, reads at 4.5:1 against what is drawn behind it, in the light and the dark
// appearance, at the smallest window and a large one. Texts below the fold are scrolled into view
// first: the audit measures only what can be seen.
#include "Backend/AppAuthViewModel.h"
#include "Backend/AccountSignInModel.h"
#include "PracticeExam/PracticeExamViewModel.h"
#include "ScreenCapture.h"
#include "WebTestEnvironment.h"
#include "WebTestSupport.h"
#include "WebWait.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace screencontrast {

// Scrolls the list or page that holds `target` so that it lies in view, below the list's top.
void scrollTextIntoView(QQuickItem *target)
{
    ASSERT_NE(target, nullptr);
    QQuickItem *flickable = target->parentItem();
    while (flickable && !flickable->inherits("QQuickFlickable"))
        flickable = flickable->parentItem();
    ASSERT_NE(flickable, nullptr) << "nothing scrolls " << target->property("text").toString().toStdString();
    auto *content = flickable->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(content, nullptr);
    const double top = target->mapToItem(content, QPointF(0, 0)).y();
    const double most = std::max(0.0, flickable->property("contentHeight").toDouble() - flickable->height());
    flickable->setProperty("contentY", std::clamp(top - 40, 0.0, most));
}

// The window's picture once `target`, found anew at each size, has been scrolled into view.
ScreenCapture::Grab scrolledTo(std::function<QQuickItem *(QQuickWindow *)> target)
{
    return [target = std::move(target)](QQuickWindow *window) {
        // Laid out at the new size first, so the scroll goes where the text now lies.
        waitForSceneAtRest(*window);
        scrollTextIntoView(target(window));
        return ScreenCapture::settledGrab(window);
    };
}

QQuickItem *textItem(QQuickWindow *window, const QString &text)
{
    return visibleWithText(window->contentItem(), "QQuickText", text);
}

QQuickItem *namedItem(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = namedItem(child, name))
            return found;
    }
    return nullptr;
}

QQuickWindow *showWindow(ScreenHarness &harness, std::unique_ptr<QObject> &root, const char *qml,
                         const QVariantMap &properties = {})
{
    QQmlComponent component(&harness.engine());
    component.setData(qml, QUrl(QStringLiteral("qrc:/screencontrast/Host.qml")));
    root.reset(component.createWithInitialProperties(properties));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    EXPECT_NE(window, nullptr) << component.errorString().toStdString();
    if (window) {
        window->resize(ScreenCapture::sizes().first());
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    return window;
}

QCoro::Task<AIService::StudyToolOutcome> replyAtOnce(QString text)
{
    co_return AIService::StudyToolOutcome{std::move(text), true};
}

QCoro::Task<QList<RetrievalResult>> noPassages(QString, std::int64_t)
{
    co_return QList<RetrievalResult>{};
}

// Fifteen questions in four topics, each answered "b" where "b" or "a" is right: Probability all
// right (Mastered), Sampling three of four (Proficient), Regression two of three (Developing),
// Inference none of four (Needs Work); six missed in all.
QString examReply()
{
    nlohmann::json questions = nlohmann::json::array();
    const struct
    {
        const char *topic;
        int count;
        int right;
    } topics[] = {{"Probability", 4, 4}, {"Sampling", 4, 3}, {"Regression", 3, 2}, {"Inference", 4, 0}};
    int number = 0;
    for (const auto &topic : topics) {
        for (int i = 0; i < topic.count; ++i) {
            ++number;
            questions.push_back({{"number", number},
                                 {"text", "Question " + std::to_string(number) + " about " + topic.topic},
                                 {"type", "multiple_choice"},
                                 {"choices", nlohmann::json::array({{{"label", "a"}, {"text", "One"}},
                                                                    {{"label", "b"}, {"text", "Two"}}})},
                                 {"correct_answer", i < topic.right ? "b" : "a"},
                                 {"explanation", "Correct answer: it is the one the notes give."},
                                 {"topic", topic.topic},
                                 {"difficulty", "medium"}});
        }
    }
    return QString::fromStdString(
        nlohmann::json{{"title", "Practice Exam: Statistics"}, {"topic", "Statistics"}, {"questions", questions}}.dump());
}

} // namespace screencontrast

TEST(ScreenContrast, TheAccountScreenReadsInBothModesAndAppearances)
{
    WebTestEnvironment environment;
    ScreenHarness harness;
    std::unique_ptr<QObject> root;
    QQuickWindow *window = screencontrast::showWindow(harness, root, R"(import QtQuick
import Vemparisto.Backend
import Vemparisto.Ui
Window {
    color: Theme.windowBackground
    AppAuthView { objectName: "accountView"; anchors.fill: parent }
})");
    ASSERT_TRUE(window);
    auto *view = window->findChild<QQuickItem *>(QStringLiteral("accountView"));
    ASSERT_TRUE(view);
    auto *account = view->property("viewModel").value<AppAuthViewModel *>();
    ASSERT_TRUE(account);

    ScreenCapture capture(window, ContrastAudit::Scope::allTexts);
    for (const bool registering : {true, false}) {
        SCOPED_TRACE(registering ? "create account" : "sign in");
        account->signIn()->selectMode(registering);
        const QString mode = registering ? QStringLiteral("create") : QStringLiteral("sign-in");
        // The branding panel at its foot, then the form down to its legal line.
        capture.capture(QStringLiteral("contrast-account-%1").arg(mode));
        ScreenCapture(window, ContrastAudit::Scope::allTexts, ScreenCapture::sizes(), screencontrast::scrolledTo([](QQuickWindow *w) {
            return screencontrast::namedItem(w->contentItem(), QStringLiteral("legalLine"));
        })).capture(QStringLiteral("contrast-account-%1-legal-line").arg(mode));
    }
    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();
}

TEST(ScreenContrast, TheExamResultsReadInBothAppearances)
{
    WebTestEnvironment environment;
    PracticeExamViewModel vm;
    const QString reply = screencontrast::examReply();
    vm.setServicesForTesting({screencontrast::noPassages, [reply](QString, QString, AIRequestConfig, QObject *) {
                                  return screencontrast::replyAtOnce(reply);
                              }});
    StudyMaterialItem material;
    material.id = QStringLiteral("m1");
    material.title = QStringLiteral("Week 1");
    material.courseId = 102;
    material.content = QStringLiteral("Means, samples and regressions.");
    vm.generate({material}, QStringLiteral("Beginner"), QString(), 0.3);
    ASSERT_TRUE(waitUntil([&] { return vm.phaseKind() == PracticeExamPhase::Kind::ready; }))
        << vm.errorMessage().toStdString();
    vm.startExam();
    for (int i = 0; i < vm.totalQuestions(); ++i) {
        vm.setSelectedAnswer(QStringLiteral("b"));
        vm.submitAnswer();
        vm.nextQuestion();
    }
    ASSERT_EQ(vm.phaseKind(), PracticeExamPhase::Kind::results);
    ASSERT_EQ(vm.examResults()->missedQuestions.size(), 6);

    ScreenHarness harness;
    std::unique_ptr<QObject> root;
    QQuickWindow *window = screencontrast::showWindow(harness, root, R"(import QtQuick
import Vemparisto.PracticeExam
import Vemparisto.Ui
Window {
    id: host
    required property PracticeExamViewModel vm
    color: Theme.windowBackground
    PracticeExamView { anchors.fill: parent; vm: host.vm }
})", {{QStringLiteral("vm"), QVariant::fromValue(&vm)}});
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return screencontrast::textItem(window, QStringLiteral("6 missed")) != nullptr; }));

    const auto capture = [&](const QString &name, const QString &text) {
        ScreenCapture(window, ContrastAudit::Scope::allTexts, ScreenCapture::sizes(),
                      screencontrast::scrolledTo([text](QQuickWindow *w) { return screencontrast::textItem(w, text); }))
            .capture(name);
    };
    ScreenCapture(window, ContrastAudit::Scope::allTexts).capture(QStringLiteral("contrast-exam-results"));
    capture(QStringLiteral("contrast-exam-results-topics"), QStringLiteral("Developing"));
    capture(QStringLiteral("contrast-exam-results-missed"), QStringLiteral("6 missed"));
    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();
}
