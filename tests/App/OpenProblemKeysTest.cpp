// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The "couldn't open" dialog answers the keyboard as a dialog does: Return and Enter take its
// "OK", as Escape puts it away.
#include "App/Shell/AppCommands.h"
#include "OfflineServices.h"
#include "Platform/OpenProblem.h"
#include "Platform/Workspace.h"
#include "support/HangTimeout.h"
#include "support/TestEnvironment.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Depth-first search for the first item with this object name; a hidden item ends the search on
// its branch, so the children of a hidden dialog count as absent.
QQuickItem *shownNamed(QQuickItem *root, const QString &name)
{
    // Visibility is checked before the name, so a hidden match gives null, which is what lets the
    // test wait for the dialog to close.
    if (!root || !root->isVisible())
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = shownNamed(child, name))
            return found;
    return nullptr;
}

class OpenProblemKeys : public ::testing::Test
{
protected:
    // Both opener callbacks report failure, so any attempt to open a link brings up the "couldn't
    // open" dialog.
    OpenProblemKeys()
    {
        // A desktop that opens nothing.
        Workspace::shared().setOpener({[](const QUrl &) { return false; }, [](const QUrl &) { return false; }});
    }
    ~OpenProblemKeys() override
    {
        // Dismissed before the real opener is restored, so a dialog left up by a failed assertion
        // does not carry over into the next test.
        OpenProblem::shared().dismiss();
        Workspace::shared().setOpener(Workspace::desktopOpener());
    }

    // The real window (a new student: the account sign-in).
    void open()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Connected before the load, so warnings raised while loading are collected too; the test
        // fails once for each.
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) { warnings += list; });
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/Main.qml")));
        ASSERT_EQ(engine.rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        ASSERT_NE(window, nullptr);
        window->show();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        commands = engine.rootObjects().first()->findChild<AppCommands *>();
        ASSERT_NE(commands, nullptr);
    }

    QQuickItem *dialogMessage() const
    {
        QQuickItem *root = window->contentItem();
        // Starts from the topmost ancestor, so items outside the content item are searched too.
        while (root->parentItem())
            root = root->parentItem();
        return shownNamed(root, QStringLiteral("openProblemMessage"));
    }

    TestEnvironment environment;
    OfflineServices offline;
    QQmlApplicationEngine engine;
    QList<QQmlError> warnings;
    QQuickWindow *window = nullptr;
    AppCommands *commands = nullptr;
};

} // namespace

TEST_F(OpenProblemKeys, ReturnOrEnterTakesTheDialogsOK)
{
    open();
    // An ASSERT in open() returns only from that helper; this check stops the test itself.
    ASSERT_FALSE(HasFatalFailure());
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Enter");
        // The failing opener turns this into the dialog; the second round checks that it shows
        // again after a key closed it.
        commands->openPrivacyPolicy();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialogMessage() != nullptr; }, hangTimeoutMs));
        QTest::keyClick(window, key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialogMessage() == nullptr; }, hangTimeoutMs))
            << "the dialog stayed up";
        // The shared state must agree with the window, not only the message item.
        EXPECT_FALSE(OpenProblem::shared().isShown());
    }
    for (const QQmlError &warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
}
