// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The demo path in the real window: a fixture opened, annotated by the backend stand-in's offline
// provider, a note chosen, and the window photographed ("annotator-window.png" in the working
// folder, or in $VEMPARISTO_E2E_ARTIFACTS). With $VEMPARISTO_SCREENSHOT_SET it also photographs
// light and dark at 900×600 and 1600×1000 for review.
#include "AnnotatorTestSupport.h"
#include "Backend/BackendTestEnvironment.h"
#include "Platform/DefaultsStore.h"
#include "Ui/Theme.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Vemparisto_AnnotatorPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)

namespace {

QString screenshotPath(const QString &name)
{
    QString folder = qEnvironmentVariable("VEMPARISTO_E2E_ARTIFACTS");
    if (folder.isEmpty())
        folder = QDir::currentPath();
    QDir().mkpath(folder);
    return folder + u'/' + name;
}

QImage settledGrab(QQuickWindow &window)
{
    QTest::qWait(1200); // pages render asynchronously
    return window.grabWindow();
}

} // namespace

TEST(AnnotatorScreenTest, OpensAnnotatesAndPhotographsTheWindow)
{
    QmlLogCapture log;
    BackendTestEnvironment env;
    InstantAIService ai;
    ASSERT_TRUE(env.signIn());
    QTemporaryDir history;
    auto viewModel = makeViewModel(history.path());

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QList<QQmlError> warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) { warnings += list; });
    QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Vemparisto/Annotator/PDFAnnotatorWindow.qml"));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> object(component.createWithInitialProperties({{"viewModel", QVariant::fromValue(viewModel.get())}}));
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    const bool reviewSet = !qEnvironmentVariableIsEmpty("VEMPARISTO_SCREENSHOT_SET");
    if (reviewSet) {
        for (const char *mode : {"light", "dark"}) {
            DefaultsStore::standard().setString(Theme::themeModeKey, QString::fromLatin1(mode));
            window->resize(900, 600);
            settledGrab(*window).save(screenshotPath(QStringLiteral("annotator-empty-%1-900.png").arg(mode)));
        }
        DefaultsStore::standard().setString(Theme::themeModeKey, "light");
        window->resize(1280, 800);
    }

    ASSERT_TRUE(loadAndExtract(*viewModel, fixture("reading.pdf")));
    QCoro::waitFor(viewModel->annotate());
    ASSERT_FALSE(viewModel->errorMessage()) << viewModel->errorMessageText().toStdString();
    ASSERT_GT(viewModel->annotationCount(), 5);
    viewModel->setSelectedIndex(4);

    const QImage shot = settledGrab(*window);
    ASSERT_FALSE(shot.isNull());
    EXPECT_GE(shot.width(), 900);
    ASSERT_TRUE(shot.save(screenshotPath("annotator-window.png")));

    if (reviewSet) {
        for (const char *mode : {"light", "dark"}) {
            DefaultsStore::standard().setString(Theme::themeModeKey, QString::fromLatin1(mode));
            for (const QSize size : {QSize(900, 600), QSize(1600, 1000)}) {
                window->resize(size);
                settledGrab(*window).save(
                    screenshotPath(QStringLiteral("annotator-%1-%2.png").arg(mode).arg(size.width())));
            }
            viewModel->setShowHistorySheet(true);
            settledGrab(*window).save(screenshotPath(QStringLiteral("annotator-history-%1.png").arg(mode)));
            viewModel->setShowHistorySheet(false);
        }
        DefaultsStore::standard().setString(Theme::themeModeKey, "light");
        window->resize(900, 600);
        QCoro::waitFor(viewModel->loadPDF(QUrl::fromLocalFile(fixture("truncated.pdf"))));
        viewModel->setShowHistorySheet(true);
        auto *clear = window->findChild<QObject *>("confirmClear");
        if (clear)
            QMetaObject::invokeMethod(clear, "open");
        settledGrab(*window).save(screenshotPath(QStringLiteral("annotator-error-confirm-light-900.png")));
    }

    for (const QQmlError &warning : warnings)
        ADD_FAILURE() << warning.toString().toStdString();
    for (const QString &message : log.messages())
        ADD_FAILURE() << message.toStdString();
    window->close();
}
