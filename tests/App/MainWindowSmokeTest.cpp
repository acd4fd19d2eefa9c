// The main window loads under the offscreen platform without a single QML warning.
#include "support/TestEnvironment.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(VemparistoPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_BackendPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_CanvasAuthPlugin)

TEST(MainWindowSmoke, LoadsWithoutWarningsAndIsTitled)
{
    TestEnvironment environment; // a new student: no account, no Canvas session
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QList<QQmlError> warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/Main.qml")));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Vemparisto"));
    EXPECT_GE(window->minimumWidth(), 900);
    EXPECT_GE(window->minimumHeight(), 600);
    for (const QQmlError &warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
}

#include "Backend/AuthService.h"
#include <QQmlEngine>

TEST(MainWindowSmoke, QmlSeesTheSharedAccountService)
{
    TestEnvironment environment;
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/Main.qml")));
    const int typeId = qmlTypeId("Vemparisto.Backend", 1, 0, "AuthService");
    ASSERT_GE(typeId, 0);
    EXPECT_EQ(engine.singletonInstance<AuthService *>(typeId), &AuthService::shared());
}
