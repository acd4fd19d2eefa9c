// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WebTestSupport.h"

#include <QQmlComponent>
#include <gtest/gtest.h>

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Vemparisto_CanvasAuthPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)

namespace {

QMutex warningsMutex;
QStringList *loggedWarnings = nullptr;
QtMessageHandler previousHandler = nullptr;

bool isQmlCategory(const char *category)
{
    const QByteArray name(category ? category : "");
    // Not "default": the web engine's own module and the graphics set-up write notes there that
    // say nothing about our screens.
    return name == "qml" || name == "js" || name.startsWith("qt.qml") || name.startsWith("qt.quick");
}

// What the web engine says only because the machine was slow, not because of our pages: a font a
// page preloads is used once the page has rendered its formulas, which a loaded machine may take
// longer than the engine's few seconds to do (the page's own tests check that it preloads only
// what it uses).
bool saysOnlyTheMachineWasSlow(const QString &message)
{
    return message.contains(QLatin1String("was preloaded using link preload but not used within a few seconds"));
}

void recordingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type >= QtWarningMsg && type != QtInfoMsg && isQmlCategory(context.category)
        && !saysOnlyTheMachineWasSlow(message)) {
        QMutexLocker lock(&warningsMutex);
        if (loggedWarnings)
            loggedWarnings->append(message);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

ScreenHarness::ScreenHarness()
{
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(&m_engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) {
        for (const QQmlError &error : list)
            m_engineWarnings.append(error.toString());
    });
    QMutexLocker lock(&warningsMutex);
    loggedWarnings = new QStringList;
    previousHandler = qInstallMessageHandler(recordingHandler);
}

ScreenHarness::~ScreenHarness()
{
    qInstallMessageHandler(previousHandler);
    QMutexLocker lock(&warningsMutex);
    delete loggedWarnings;
    loggedWarnings = nullptr;
}

QStringList ScreenHarness::warnings() const
{
    QMutexLocker lock(&warningsMutex);
    QStringList all = m_engineWarnings;
    if (loggedWarnings) {
        for (const QString &message : *loggedWarnings) {
            if (!all.contains(message))
                all.append(message);
        }
    }
    return all;
}

QUrl ScreenHarness::screenUrl(const QString &fileName)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/CanvasAuth/") + fileName);
}

QmlTextWindow::QmlTextWindow(const char *qml, const QString &address)
{
    QQmlComponent component(&m_screens.engine());
    component.setData(qml, QUrl(address));
    m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
    if (!m_window)
        ADD_FAILURE() << component.errorString().toStdString();
}

QQuickItem *visibleWithText(QQuickItem *root, const char *className, const QString &text)
{
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (QByteArray(item->metaObject()->className()).contains(className) && item->isVisible()
            && item->property("text").toString() == text)
            return item;
        pending += item->childItems();
    }
    return nullptr;
}
