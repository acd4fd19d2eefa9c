// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// What SaveFileDialog (and the open dialogs) need from C++: the folder a dialog starts in and the
// one it remembers, the question before a file is replaced, and the folder and suggested name
// filled in.
// Qt's own (non-native) dialog refuses a selected file that does not exist yet, so the name goes
// into its file-name field instead; a desktop dialog takes it as the selected file.
class SaveDialogs : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // See SaveLocation: the folder last used for `kind`, else Documents, else home.
    Q_INVOKABLE static QUrl startFolder(const QString &kind);
    Q_INVOKABLE static void rememberFolder(const QString &kind, const QUrl &chosen);
    // The question before `chosen` is replaced, as a platform save panel asks it:
    // {title, message, confirmLabel}; empty when no file is there.
    Q_INVOKABLE static QVariantMap replaceConfirmation(const QUrl &chosen);
    // Call right after `dialog.open()`: the dialog shows `folder` and, for a save, `name`; Qt's own
    // dialog is made modal over the app's backdrop (FileDialogCover).
    Q_INVOKABLE static void fillIn(QObject *dialog, const QUrl &folder, const QString &name = QString());
    // A chosen file as a file address (Qt's own dialog hands back bare paths).
    Q_INVOKABLE static QUrl localFileUrl(const QUrl &chosen);
    // The folder of a chosen file, as a file address (where the dialog opens again).
    Q_INVOKABLE static QUrl folderOf(const QUrl &chosen);
    // The name of a chosen file.
    Q_INVOKABLE static QString nameOf(const QUrl &chosen);
    // The open dialog's own file-name text (Qt's dialog only; empty otherwise), for tests.
    static QString filledInName(QObject *dialog);
};
