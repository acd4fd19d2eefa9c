// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The collapsed course card of a course synced a minute ago whose last sync then failed, could not
// fetch or keep everything, or never ended: its header says so ("Sync failed", "Sync incomplete:
// 1 file missing", "Sync interrupted"), not "Synced 1 min ago", also when the app has started again
// since. Pictures in both appearances.
#include "DashboardTestSupport.h"
#include "CourseContent/CourseContentStorage.h"
#include "CourseContent/CourseContentViewModel.h"
#include "CourseContent/CourseRunRegistry.h"
#include "CourseContent/CourseSyncProblem.h"
#include "Dashboard/FocusSessionManager.h"
#include "Platform/DefaultsStore.h"
#include "Ui/Theme.h"
#include "support/QuickFrames.h"
#include "support/HangTimeout.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace dashboardtest;

namespace {

// The search is depth-first from root, root included, and descends into every child. Only items
// whose objectName matches and that are visible are collected.
QList<QQuickItem *> shownNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    if (root->objectName() == name && root->isVisible())
        found.append(root);
    for (QQuickItem *child : root->childItems())
        found += shownNamed(child, name);
    return found;
}

class CourseCardSyncBadge : public ::testing::Test
{
protected:
    // Every test here starts from course 1, last synced a minute ago and with no sync problem
    // recorded.
    CourseCardSyncBadge()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Every QML warning is kept, and the destructor turns each one into a test failure.
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) { warnings += list; });
        // The tab syncs courses an hour old when shown; these are a minute old, and nothing syncs.
        CourseContentViewModel::syncAllObserverForTesting = [](qint64) {};
        HubStateForTesting::setCourses(hub, {course(1, QStringLiteral("Introduction to Statistics"),
                                                    QStringLiteral("STAT-110"))});
        CourseContentStorage::SyncMetadata record;
        record.lastSynced = QDateTime::currentDateTimeUtc().addSecs(-60);
        // The time is rebuilt from hours, minutes and seconds, which drops the milliseconds from
        // the stored timestamp.
        record.lastSynced.setTime(QTime(record.lastSynced.time().hour(), record.lastSynced.time().minute(),
                                        record.lastSynced.time().second()));
        EXPECT_TRUE(CourseContentStorage::shared().saveSyncMetadata(record, 1).has_value());
    }
    // The destructor waits for any run started from the tab to finish before it resets the
    // observer and the registry. It then ends the focus session and reports the collected QML
    // warnings.
    ~CourseCardSyncBadge() override
    {
        EXPECT_TRUE(waitForCourseMaterialRunsToEnd()) << "a Course Material tab's run never ended";
        CourseContentViewModel::syncAllObserverForTesting = nullptr;
        CourseRunRegistry::shared().forgetForTesting();
        FocusSessionManager::shared().endSession();
        for (QQmlError &warning : warnings)
            ADD_FAILURE() << warning.toString().toStdString();
    }

    // The last sync of course 1 ended so, not fetching `missing`, and the app was started again
    // when `restarted`. A sync that never ended is what one killed part-way leaves: its note.
    void lastSyncEnded(CourseSyncOutcome outcome, const QString &problem, bool restarted,
                       const QList<CourseSyncRun::FailedFile> &missing = {})
    {
        CourseRunRegistry &registry = CourseRunRegistry::shared();
        // An interrupted sync begins no run. The test writes only the stored note under the
        // course's sync-problem key, as a run killed part-way leaves it.
        if (outcome == CourseSyncOutcome::interrupted) {
            ASSERT_TRUE(DefaultsStore::standard().setJson(CourseRunRegistry::syncProblemKey(1),
                                                          nlohmann::json{{"outcome", "interrupted"}}));
        } else {
            // Every other outcome goes through a real run: begin it, note each missing file, then
            // end it with the outcome and the problem text.
            const auto run = registry.beginSync(1);
            ASSERT_NE(run, nullptr);
            for (const CourseSyncRun::FailedFile &file : missing)
                run->noteFailedFile(file);
            ASSERT_TRUE(registry.endSync(run, outcome, problem));
        }
        // forgetForTesting drops what the registry holds in memory, so the card has to rely on
        // what was stored.
        if (restarted)
            registry.forgetForTesting();
    }

    // The Course Material tab's one card, collapsed, once its model has read the cache.
    QQuickItem *showCard(QQuickWindow &window, QSize size)
    {
        window.resize(size);
        window.setColor(Theme::windowBackground());
        // The hub is set between beginCreate and completeCreate, so the view already has it when
        // its creation completes.
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Vemparisto.Dashboard\nCourseMaterialView {}\n",
                          QUrl(QStringLiteral("qrc:/coursecardsyncbadge/Host.qml")));
        auto *tab = qobject_cast<QQuickItem *>(component.beginCreate(engine.rootContext()));
        if (!tab) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        tab->setProperty("hub", QVariant::fromValue<QObject *>(&hub));
        // The tab is parented to the window's content item both visually and as a QObject. It
        // therefore goes away with the window at the end of each case.
        tab->setParentItem(window.contentItem());
        tab->setParent(window.contentItem());
        tab->setSize(size);
        component.completeCreate();
        window.show();
        QQuickItem *card = nullptr;
        // The wait goes on until exactly one card is visible and its content reports isLoaded, or
        // until hangTimeoutMs passes. On a timeout, nullptr is returned.
        const bool ready = QTest::qWaitFor(
            [&] {
                const auto cards = shownNamed(tab, QStringLiteral("courseContentCard"));
                if (cards.size() != 1)
                    return false;
                QObject *content = cards[0]->property("content").value<QObject *>();
                if (!content || !content->property("isLoaded").toBool())
                    return false;
                card = cards[0];
                return true;
            },
            hangTimeoutMs);
        return ready ? card : nullptr;
    }

    // What the collapsed header says of the last sync: the badges shown, the incomplete one by
    // its words.
    static QStringList badges(QQuickItem *card)
    {
        // The three badges are checked in a fixed order, so a case's expected list matches only
        // when exactly those badges are visible, in that order.
        QStringList shown;
        for (const char *name : {"syncBadge", "failedBadge", "incompleteBadge"})
            if (!shownNamed(card, QString::fromLatin1(name)).isEmpty())
                shown.append(QString::fromLatin1(name));
        for (QQuickItem *text : shownNamed(card, QStringLiteral("incompleteBadgeText")))
            shown.append(text->property("text").toString());
        return shown;
    }

    void keepPicture(QQuickWindow &window, const QString &name)
    {
        // Pictures are saved only when VEMPARISTO_SCREENSHOT_DIR is set. Otherwise this does
        // nothing.
        const QString folder = qEnvironmentVariable("VEMPARISTO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        // The scene is allowed to come to rest before the window is grabbed and saved under the
        // given name.
        ASSERT_TRUE(waitForSceneAtRest(window));
        EXPECT_TRUE(window.grabWindow().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    }

    TestEnvironment environment;
    DashboardViewModel hub;
    QQmlEngine engine;
    QList<QQmlError> warnings;
};

TEST_F(CourseCardSyncBadge, TheHeaderSaysTheLastSyncFailedOrWasIncompleteNotSynced)
{
    const QString refusal = QStringLiteral("You don't have permission to access this resource.");
    const QString incomplete = CourseSyncProblem::incomplete(
        {{CourseSaveFailure::Item::file, QStringLiteral("58001"), QStringLiteral("Reading list.docx"),
          CourseCacheError::diskFull}});
    // This problem names no save failure but a count of 1. It is paired with a file the server did
    // not serve.
    const QString unserved = CourseSyncProblem::incomplete({}, 1);
    const QList<CourseSyncRun::FailedFile> review{
        {58001, QStringLiteral("Retrieval Practice Review.pdf"), QStringLiteral("Server error (code: 500)")}};
    const QList<CourseSyncRun::FailedFile> unsaved{
        {58001, QStringLiteral("Reading list.docx"), CourseSyncProblem::fileNotSaved(CourseCacheError::diskFull),
         CourseSyncRun::FailedFile::What::copy}};
    struct Case
    {
        const char *name;
        std::optional<CourseSyncOutcome> outcome;
        QString problem;
        bool restarted;
        QStringList badges;
        QList<CourseSyncRun::FailedFile> missing;
    };
    // The cases run in order on the same course, and each recorded ending lands on top of the
    // previous one. "synced-again" checks that a completed sync after an interruption brings back
    // the plain sync badge.
    const Case cases[] = {
        {"synced", std::nullopt, QString(), false, {QStringLiteral("syncBadge")}, {}},
        {"refused", CourseSyncOutcome::failed, refusal, false, {QStringLiteral("failedBadge")}, {}},
        {"refused-restarted", CourseSyncOutcome::failed, refusal, true, {QStringLiteral("failedBadge")}, {}},
        {"disk-full", CourseSyncOutcome::incomplete, incomplete, false,
         {QStringLiteral("incompleteBadge"), QStringLiteral("Sync incomplete: 1 file missing")}, unsaved},
        {"disk-full-restarted", CourseSyncOutcome::incomplete, incomplete, true,
         {QStringLiteral("incompleteBadge"), QStringLiteral("Sync incomplete: 1 file missing")}, unsaved},
        {"unserved-restarted", CourseSyncOutcome::incomplete, unserved, true,
         {QStringLiteral("incompleteBadge"), QStringLiteral("Sync incomplete: 1 file missing")}, review},
        {"interrupted", CourseSyncOutcome::interrupted, QString(), true,
         {QStringLiteral("incompleteBadge"), QStringLiteral("Sync interrupted")}, {}},
        {"synced-again", CourseSyncOutcome::completed, QString(), true, {QStringLiteral("syncBadge")}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.outcome)
            lastSyncEnded(*c.outcome, c.problem, c.restarted, c.missing);
        // Only four cases are pictured, in both modes and both sizes. Every other case checks
        // light mode at 900x600 and leaves both loops.
        const bool pictured = QByteArray(c.name) == "refused" || QByteArray(c.name) == "disk-full"
                              || QByteArray(c.name) == "unserved-restarted" || QByteArray(c.name) == "interrupted";
        for (const char *mode : {"light", "dark"}) {
            Theme theme;
            theme.setThemeMode(QString::fromLatin1(mode));
            for (const QSize size : {QSize(900, 600), QSize(1366, 768)}) {
                QQuickWindow window;
                QQuickItem *card = showCard(window, size);
                ASSERT_NE(card, nullptr);
                EXPECT_EQ(badges(card), c.badges);
                if (pictured)
                    keepPicture(window, QStringLiteral("material-card-%1-%2-%3x%4")
                                            .arg(QLatin1String(c.name), QLatin1String(mode))
                                            .arg(size.width())
                                            .arg(size.height()));
                if (!pictured)
                    break;
            }
            if (!pictured)
                break;
        }
        // The mode is set back to "system" before the next case begins.
        Theme().setThemeMode(QStringLiteral("system"));
    }
}

} // namespace
