// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ui/SaveDialogs.h"

#include "Platform/SaveLocation.h"
#include "Ui/FileDialogCover.h"
#include "Ui/ConfirmationTexts.h"

#include <QDir>
#include <QFileInfo>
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

QUrl SaveDialogs::startFolder(const QString &kind)
{
    return SaveLocation::startFolder(kind);
}

void SaveDialogs::rememberFolder(const QString &kind, const QUrl &chosen)
{
    SaveLocation::rememberFolder(kind, chosen);
}

QVariantMap SaveDialogs::replaceConfirmation(const QUrl &chosen)
{
    const auto path = SaveLocation::localPath(chosen);
    if (!path || !QFileInfo::exists(*path))
        return {};
    const QFileInfo file(*path);
    return ConfirmationTexts::make(
        QStringLiteral("Replace \u201c%1\u201d?").arg(file.fileName()),
        QStringLiteral("A file with the same name already exists in \u201c%1\u201d. Replacing it will overwrite its "
                       "current contents.")
            .arg(file.dir().dirName().isEmpty() ? file.absolutePath() : file.dir().dirName()),
        QStringLiteral("Replace"));
}

QUrl SaveDialogs::folderOf(const QUrl &chosen)
{
    const auto path = SaveLocation::localPath(chosen);
    return path ? QUrl::fromLocalFile(QFileInfo(*path).absolutePath()) : QUrl();
}

QString SaveDialogs::nameOf(const QUrl &chosen)
{
    const auto path = SaveLocation::localPath(chosen);
    return path ? QFileInfo(*path).fileName() : QString();
}

void SaveDialogs::fillIn(QObject *dialog, const QUrl &folder, const QString &name)
{
    if (QObject *quick = openQuickDialog(dialog)) {
        FileDialogCover::cover(quick);
        // Qt's own dialog opens every second time in the folder the app was started from, whatever
        // its currentFolder was set to before: it is told again once open.
        quick->setProperty("currentFolder", folder);
        if (!name.isEmpty())
            quick->setProperty("fileName", name);
        return;
    }
    if (name.isEmpty())
        return;
    if (dialog && folder.isLocalFile())
        dialog->setProperty("selectedFile", QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(name)));
}

QUrl SaveDialogs::localFileUrl(const QUrl &chosen)
{
    const auto path = SaveLocation::localPath(chosen);
    return path ? QUrl::fromLocalFile(*path) : chosen;
}

QString SaveDialogs::filledInName(QObject *dialog)
{
    QObject *quick = openQuickDialog(dialog);
    return quick ? quick->property("fileName").toString() : QString();
}
