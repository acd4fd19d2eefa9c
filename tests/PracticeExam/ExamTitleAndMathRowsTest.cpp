// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the exam's summary and results say and how they read: a title that covers every chosen
// material, and a fraction level with the words of its line.
#include "PracticeExam/ExamTitle.h"
#include "PracticeExam/PracticeExamViewModel.h"
#include "support/HangTimeout.h"
#include "support/TestEnvironment.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace examtitle {

StudyMaterialItem material(const QString &title, qint64 courseId = 7, const QString &courseName = QStringLiteral("Introduction to Statistics"))
{
    StudyMaterialItem item;
    item.id = title;
    item.title = title;
    item.courseId = courseId;
    item.courseName = courseName;
    item.content = QStringLiteral("Some text of ") + title;
    return item;
}

QCoro::Task<AIService::StudyToolOutcome> replyNamingTheFirstMaterial(QString, QString, AIRequestConfig, QObject *)
{
    co_return AIService::StudyToolOutcome{
        QStringLiteral(R"({"title": "Practice Exam: Week 1 Slides", "topic": "Week 1 Slides", "questions": [
            {"number": 1, "text": "Is the mean a measure of centre?", "type": "true_false",
             "choices": [{"label": "a", "text": "True"}, {"label": "b", "text": "False"}], "correct_answer": "a",
             "explanation": "Correct answer: a) True.", "topic": "Centre", "difficulty": "easy"}]})"),
        true};
}

QCoro::Task<QList<RetrievalResult>> nothingRetrieved(QString, std::int64_t)
{
    co_return QList<RetrievalResult>{};
}

QList<QQuickItem *> itemsBelow(QQuickItem *root)
{
    QList<QQuickItem *> items{root};
    for (QQuickItem *child : root->childItems())
        items += itemsBelow(child);
    return items;
}

} // namespace examtitle


TEST(ExamTitle, CoversEveryChosenMaterial)
{
    const struct
    {
        const char *what;
        QList<StudyMaterialItem> materials;
        const char *title;
    } cases[] = {
        {"one material", {examtitle::material(QStringLiteral("Week 1 Slides"))}, "Practice Exam: Week 1 Slides"},
        {"three of one course",
         {examtitle::material(QStringLiteral("Week 1 Slides")), examtitle::material(QStringLiteral("Week 2 Slides")),
          examtitle::material(QStringLiteral("Exam 1 Review"))},
         "Practice Exam: Introduction to Statistics (3 materials)"},
        {"two courses",
         {examtitle::material(QStringLiteral("Week 1 Slides")), examtitle::material(QStringLiteral("Cells"), 8, QStringLiteral("Biology"))},
         "Practice Exam: 2 materials"},
        {"a course without a name",
         {examtitle::material(QStringLiteral("Week 1 Slides"), 7, QString()), examtitle::material(QStringLiteral("Week 2"), 7, QString())},
         "Practice Exam: 2 materials"},
        {"one material without a title", {examtitle::material(QStringLiteral("  "))},
         "Practice Exam: Introduction to Statistics (1 material)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExamTitle::forMaterials(c.materials).toStdString(), c.title) << c.what;
}

// The reply names the first of three materials; the summary names all three, and a reset forgets it.
TEST(ExamTitle, TheSummaryNamesTheSelectionNotTheReplysFirstMaterial)
{
    TestEnvironment environment;
    PracticeExamViewModel vm;
    vm.setServicesForTesting({&examtitle::nothingRetrieved, &examtitle::replyNamingTheFirstMaterial});
    vm.generate({examtitle::material(QStringLiteral("Week 1 Slides")), examtitle::material(QStringLiteral("Week 2 Slides")),
                 examtitle::material(QStringLiteral("Exam 1 Review"))},
                QStringLiteral("Some"), QStringLiteral("The student knows some of it."), 0.3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.phaseKind() == PracticeExamPhase::Kind::ready; }, hangTimeoutMs))
        << vm.errorMessage().toStdString();
    EXPECT_EQ(vm.examTitle(), QStringLiteral("Practice Exam: Introduction to Statistics (3 materials)"));
    EXPECT_EQ(vm.exam()->title, QStringLiteral("Practice Exam: Week 1 Slides")); // the reply, as it came
    vm.reset();
    EXPECT_EQ(vm.examTitle(), QString());
}

// In a missed question's line a fraction is taller than the words around it: the words sit level
// with its bar, not at the top of the line with the fraction hanging below them.
TEST(ExamMathRows, WordsBesideAFractionSitLevelWithItsBar)
{
    TestEnvironment environment;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QList<QQmlError> warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });
    QQuickWindow window;
    window.resize(500, 120);
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import QtQuick\nimport Vemparisto.PracticeExam\n"
                                     "MathTextView { width: 480; font.pixelSize: 12; "
                                     "text: \"Evaluate ⟨frac§x§2⟩ when x = 4\" }\n")
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/examtitle/MathLine.qml")));
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem *>(component.create()));
    ASSERT_TRUE(view) << component.errorString().toStdString();
    view->setParentItem(window.contentItem());
    window.show();

    QQuickItem *fraction = nullptr;
    QQuickItem *word = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QQuickItem *item : examtitle::itemsBelow(view.get())) {
                if (QByteArray(item->metaObject()->className()).startsWith("FractionView"))
                    fraction = item;
                if (item->inherits("QQuickText") && item->property("text").toString() == QStringLiteral("Evaluate "))
                    word = item;
            }
            // Laid out: the fraction has its height and stands after the word.
            return fraction && word && fraction->height() > word->height() && fraction->parentItem()->x() > 0;
        },
        hangTimeoutMs));
    const auto middle = [](const QQuickItem *item) { return item->mapToScene(QPointF(0, item->height() / 2)).y(); };
    EXPECT_NEAR(middle(word), middle(fraction), 1.0);
    // The line is as tall as the fraction, and the word lies inside it, not above its middle.
    EXPECT_GT(word->mapToScene(QPointF(0, 0)).y(), fraction->mapToScene(QPointF(0, 0)).y());
    for (const QQmlError &warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
}
