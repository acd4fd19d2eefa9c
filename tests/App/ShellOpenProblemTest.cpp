// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// "Send Feedback..." and the window's other addresses on a desktop that cannot open them: the
// window says so over whatever it shows and offers to copy the address, whether the desktop
// refuses at once or gives up after having taken the address.
#include "App/Shell/AppCommands.h"
#include "OfflineServices.h"
#include "Platform/OpenProblem.h"
#include "Platform/Pasteboard.h"
#include "Platform/Workspace.h"
#include "ScreenPictures.h"
#include "support/HangTimeout.h"
#include "support/QuickClicks.h"
#include "support/ReachableItems.h"
#include "support/TestEnvironment.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(VemparistoPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)

namespace {

QQuickItem *visibleNamed(QQuickItem *root, const QString &name)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = visibleNamed(child, name))
            return found;
    return nullptr;
}

class ShellOpenProblemTest : public ::testing::Test
{
protected:
    ShellOpenProblemTest()
    {
        Workspace::shared().setOpener({{}, {},
                                       [this](const QUrl &url, const Workspace::LateFailure &failed) {
                                           opened << url;
                                           later = failed;
                                           return takesAddresses;
                                       },
                                       {}});
    }
    ~ShellOpenProblemTest() override
    {
        OpenProblem::shared().dismiss();
        Workspace::shared().setOpener(Workspace::desktopOpener());
    }

    // The real window (a new student: the account sign-in), at the smallest size.
    void open()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) { warnings += list; });
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/Main.qml")));
        ASSERT_EQ(engine.rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        ASSERT_NE(window, nullptr);
        window->resize(window->minimumSize());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, hangTimeoutMs));
        commands = engine.rootObjects().first()->findChild<AppCommands *>();
        ASSERT_NE(commands, nullptr);
    }

    QQuickItem *overlayItem(const char *name) const
    {
        QQuickItem *root = window->contentItem();
        if (root->parentItem())
            root = root->parentItem();
        return visibleNamed(root, QString::fromLatin1(name));
    }

    TestEnvironment environment;
    OfflineServices offline;
    bool takesAddresses = false;
    QList<QUrl> opened;
    Workspace::LateFailure later;
    QQmlApplicationEngine engine;
    QList<QQmlError> warnings;
    QQuickWindow *window = nullptr;
    AppCommands *commands = nullptr;
};

} // namespace

TEST_F(ShellOpenProblemTest, NoMailAppIsToldWithTheAddressToCopy)
{
    open();
    ASSERT_FALSE(HasFatalFailure());
    for (const bool refusedLater : {false, true}) {
        SCOPED_TRACE(refusedLater ? "refused later" : "refused at once");
        takesAddresses = refusedLater;
        Pasteboard::copyText(QStringLiteral("something else"));
        commands->sendFeedback();
        ASSERT_EQ(opened.last().scheme(), QStringLiteral("mailto"));
        if (refusedLater) {
            // A frame later, what the request queued (and any message it made) has been drawn.
            ASSERT_TRUE(waitForNextFrame(*window));
            EXPECT_EQ(overlayItem("openProblemMessage"), nullptr) << "nothing to tell before the desktop answers";
            later(WorkspaceError::openFailed);
        }
        QQuickItem *message = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (message = overlayItem("openProblemMessage")) != nullptr; }, hangTimeoutMs));
        ASSERT_TRUE(waitForSceneAtRest(*window)); // the dialog's entrance
        EXPECT_EQ(message->property("text").toString(), QStringLiteral("No mail app is set up."));
        QQuickItem *copy = overlayItem("problemCopy");
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->property("text").toString(), QStringLiteral("Copy Address"));
        EXPECT_EQ(overlayItem("problemShowInFolder"), nullptr);
        for (const char *name : {"openProblemMessage", "problemCopy", "problemOK"})
            expectInsideArea(window->contentItem(), overlayItem(name), name);
        if (!refusedLater)
            keepScreenPictures(*window, QStringLiteral("feedback-no-mail-app"));
        clickItem(*window, overlayItem("problemCopy"));
        EXPECT_EQ(Pasteboard::text(), QStringLiteral("support@vemparisto.com"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlayItem("openProblemMessage") == nullptr; }, hangTimeoutMs));
        EXPECT_FALSE(OpenProblem::shared().isShown());
    }

    // The privacy page: no browser, the page's address to copy.
    takesAddresses = false;
    commands->openPrivacyPolicy();
    QQuickItem *message = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (message = overlayItem("openProblemMessage")) != nullptr; }, hangTimeoutMs));
    EXPECT_EQ(message->property("text").toString(), QStringLiteral("No web browser is set up."));
    clickItem(*window, overlayItem("problemOK"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayItem("openProblemMessage") == nullptr; }, hangTimeoutMs));
    for (const QQmlError &warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
}

// The dialog answers the keyboard as a dialog does: Return and Enter take its "OK", as Escape puts
// it away.
TEST_F(ShellOpenProblemTest, ReturnOrEnterTakesTheDialogsOK)
{
    open();
    ASSERT_FALSE(HasFatalFailure());
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Enter");
        commands->openPrivacyPolicy();
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlayItem("openProblemMessage") != nullptr; }, hangTimeoutMs));
        QTest::keyClick(window, key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlayItem("openProblemMessage") == nullptr; }, hangTimeoutMs))
            << "the dialog stayed up";
        EXPECT_FALSE(OpenProblem::shared().isShown());
    }
    for (const QQmlError &warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
}
