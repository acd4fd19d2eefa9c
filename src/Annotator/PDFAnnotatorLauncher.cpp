// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Annotator/PDFAnnotatorLauncher.h"

#include "Platform/Log.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

VEMPARISTO_LOG_CATEGORY(lcAnnotatorWindow, "com.vemparisto.canvas", "PDFAnnotator")

namespace {

QPointer<QQuickWindow> &openWindow()
{
    static QPointer<QQuickWindow> window;
    return window;
}

} // namespace

QQuickWindow *PDFAnnotatorLauncher::open(QQmlEngine &engine)
{
    QPointer<QQuickWindow> &window = openWindow();
    if (window) {
        window->show();
        window->raise();
        window->requestActivate();
        return window;
    }
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/Annotator/PDFAnnotatorWindow.qml")));
    QObject *created = component.create();
    window = qobject_cast<QQuickWindow *>(created);
    if (!window) {
        qCWarning(lcAnnotatorWindow).noquote() << "❌ [PDFAnnotator] The window could not be created:"
                                                << component.errorString();
        delete created;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    // Closing the window ends it and everything it holds (a run in flight included).
    QObject::connect(window, &QWindow::visibleChanged, window, [w = window.data()](bool visible) {
        if (!visible)
            w->deleteLater();
    });
    window->show();
    return window;
}

void PDFAnnotatorLauncher::open()
{
    if (QQmlEngine *engine = qmlEngine(this))
        open(*engine);
}

QQuickWindow *PDFAnnotatorLauncher::currentWindow()
{
    return openWindow();
}
