// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What SaveFileDialog needs from C++: the folder a dialog starts in, and the suggested name
// filled in. Qt's own (non-native) dialog refuses a selected file that does not exist yet, so the
// name goes into its file-name field instead; a desktop dialog takes it as the selected file.
class SaveDialogs : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE static QUrl startFolder(const QUrl &sourceFile);
    // Call right after `dialog.open()`.
    Q_INVOKABLE static void fillInName(QObject *dialog, const QUrl &folder, const QString &name);
    // The open dialog's own file-name text (Qt's dialog only; empty otherwise), for tests.
    static QString filledInName(QObject *dialog);
};
