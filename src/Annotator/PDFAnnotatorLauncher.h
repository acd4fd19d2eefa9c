// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;
class QQuickWindow;

// Opens the "PDF Annotator" window (PDFAnnotatorWindow.qml with a view model of its own), one at
// a time: asking again while it is open brings it to the front.
//
//   QML:  import Vemparisto.Annotator
//         MenuItem { text: "PDF Annotator"; onTriggered: PDFAnnotator.open() }
//   C++:  PDFAnnotatorLauncher::open(engine);
class PDFAnnotatorLauncher : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PDFAnnotator)
    QML_SINGLETON

public:
    using QObject::QObject;

    // The window, made in `engine`; nullptr when the screen could not be created (the QML
    // errors are logged).
    static QQuickWindow *open(QQmlEngine &engine);

    Q_INVOKABLE void open();
    // The window while it is open.
    static QQuickWindow *currentWindow();
};
