// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ui/SaveDialogs.h"

#include "Platform/SaveLocation.h"

#include <QDir>
#include <QWindow>

namespace {

// Qt's own dialog behind `dialog` while it is open: a popup of the dialog's window with the
// same title. Nothing for a desktop dialog.
QObject *openQuickDialog(QObject *dialog)
{
    if (!dialog)
        return nullptr;
    auto *window = dialog->property("parentWindow").value<QWindow *>();
    if (!window)
        return nullptr;
    const QString title = dialog->property("title").toString();
    for (QObject *candidate : window->findChildren<QObject *>()) {
        if (candidate->inherits("QQuickFileDialogImpl") && candidate->property("visible").toBool()
            && candidate->property("title").toString() == title)
            return candidate;
    }
    return nullptr;
}

} // namespace

QUrl SaveDialogs::startFolder(const QUrl &sourceFile)
{
    return SaveLocation::startFolder(sourceFile);
}

void SaveDialogs::fillInName(QObject *dialog, const QUrl &folder, const QString &name)
{
    if (QObject *quick = openQuickDialog(dialog)) {
        quick->setProperty("fileName", name);
        return;
    }
    if (dialog && folder.isLocalFile())
        dialog->setProperty("selectedFile", QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(name)));
}

QString SaveDialogs::filledInName(QObject *dialog)
{
    QObject *quick = openQuickDialog(dialog);
    return quick ? quick->property("fileName").toString() : QString();
}
