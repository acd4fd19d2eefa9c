// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/StartScreen.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QVariantMap>

StartScreen::StartScreen(QObject *parent)
    : QObject(parent)
{
}

StartScreen::~StartScreen() = default;

void StartScreen::show(const QString &heading, const QString &message, bool waiting, const QString &addressNote,
                       const QStringList &addresses)
{
    // These keys are the root window's property names. They serve as initial properties on the
    // first load and are set by name on every later call.
    const QVariantMap texts{{QStringLiteral("heading"), heading},
                            {QStringLiteral("message"), message},
                            {QStringLiteral("waiting"), waiting},
                            {QStringLiteral("addressNote"), addressNote},
                            {QStringLiteral("addresses"), addresses}};
    // A later call replaces the texts on the window already loaded and shows it again, without a
    // second engine.
    if (m_window) {
        for (auto it = texts.begin(); it != texts.end(); ++it)
            m_window->setProperty(it.key().toUtf8().constData(), it.value());
        m_window->show();
        return;
    }
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_engine->setInitialProperties(texts);
    m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/StartProblemWindow.qml")));
    // If the QML fails to load, nothing is shown and the window stays null, so the next call
    // builds a new engine and tries again.
    if (m_engine->rootObjects().isEmpty())
        return;
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    if (m_window)
        connect(m_window, SIGNAL(stopWaiting()), this, SIGNAL(stopWaitingRequested()));
}

void StartScreen::close()
{
    if (m_window)
        m_window->close();
    // Destroying the engine deletes the window it loaded. The QPointer then reads null, so a later
    // `show()` loads the window afresh.
    m_engine.reset();
}
