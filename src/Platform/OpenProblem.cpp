// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/OpenProblem.h"

#include "Platform/Pasteboard.h"

#include <QFileInfo>
#include <QPointer>

OpenProblem &OpenProblem::shared()
{
    static OpenProblem problem;
    return problem;
}

OpenProblem::OpenProblem(Workspace *workspace, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
{
}

Workspace &OpenProblem::workspace() const
{
    return m_workspace ? *m_workspace : Workspace::shared();
}

QString OpenProblem::sentence(WorkspaceError error, Target target, const QString &name)
{
    const QString suffix = QFileInfo(name).suffix().toUpper();
    const QString kind = suffix.isEmpty() ? QString() : suffix + QStringLiteral(" files");
    switch (error) {
    case WorkspaceError::openFailed:
        switch (target) {
        case Target::webPage:
            return QStringLiteral("No web browser is set up.");
        case Target::mail:
            return QStringLiteral("No mail app is set up.");
        case Target::file:
            return kind.isEmpty() ? QStringLiteral("No app is set up to open this file.")
                                  : QStringLiteral("No app is set up to open %1.").arg(kind);
        case Target::folder:
            return QStringLiteral("No file manager is set up.");
        }
        break;
    case WorkspaceError::handlerFailed:
        switch (target) {
        case Target::webPage:
            return QStringLiteral("The web browser couldn't open the page.");
        case Target::mail:
            return QStringLiteral("The mail app couldn't start a message.");
        case Target::file:
            return kind.isEmpty() ? QStringLiteral("The app set up to open this file couldn't open it.")
                                  : QStringLiteral("The app set up to open %1 couldn't open it.").arg(kind);
        case Target::folder:
            return QStringLiteral("The file manager couldn't show the folder.");
        }
        break;
    case WorkspaceError::unsupportedAddress:
    case WorkspaceError::invalidMailAddress:
    case WorkspaceError::fileMissing:
        break;
    }
    return workspaceErrorMessage(error);
}

OpenProblem::Shown OpenProblem::problemFor(WorkspaceError error, Target target, const QString &name) const
{
    Shown shown{sentence(error, target, name), {}, {}, false};
    const bool desktopFailed = error == WorkspaceError::openFailed || error == WorkspaceError::handlerFailed;
    if (!desktopFailed)
        return shown;
    switch (target) {
    case Target::file:
        shown.fileToShow = name;
        break;
    case Target::folder:
        shown.textToCopy = name;
        shown.copiesPath = true;
        break;
    case Target::webPage:
    case Target::mail:
        shown.textToCopy = name;
        break;
    }
    return shown;
}

QString OpenProblem::copyTitle() const
{
    if (m_textToCopy.isEmpty())
        return {};
    return m_copiesPath ? QStringLiteral("Copy Path") : QStringLiteral("Copy Address");
}

Workspace::LateFailure OpenProblem::reportLater(Target target, const QString &name)
{
    return [self = QPointer<OpenProblem>(this), target, name](WorkspaceError error) {
        if (self)
            self->show(self->problemFor(error, target, name));
    };
}

bool OpenProblem::settle(const std::expected<void, WorkspaceError> &opened, Target target, const QString &name)
{
    if (opened)
        return true;
    show(problemFor(opened.error(), target, name));
    return false;
}

bool OpenProblem::openUrl(QUrl url)
{
    dismiss();
    const bool mail = url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0;
    const Target target = mail ? Target::mail : Target::webPage;
    // The mailbox alone is what a student pastes into a mail app's "To" field.
    const QString name = mail ? url.path() : url.toString();
    return settle(workspace().openUrl(url, reportLater(target, name)), target, name);
}

bool OpenProblem::composeMail(QString address, QString subject, QString body)
{
    dismiss();
    const QString name = address.trimmed();
    return settle(workspace().composeMail(address, subject, body, reportLater(Target::mail, name)), Target::mail, name);
}

bool OpenProblem::openFile(QString path)
{
    dismiss();
    return settle(workspace().openFile(path, reportLater(Target::file, path)), Target::file, path);
}

bool OpenProblem::revealFile(QString path)
{
    dismiss();
    return settle(workspace().revealFile(path, reportLater(Target::folder, path)), Target::folder, path);
}

void OpenProblem::showInFolder()
{
    if (!m_fileToShow.isEmpty())
        revealFile(m_fileToShow);
}

void OpenProblem::copy()
{
    if (!m_textToCopy.isEmpty())
        Pasteboard::copyText(m_textToCopy);
}

void OpenProblem::dismiss()
{
    show({});
}

void OpenProblem::show(Shown shown)
{
    if (m_message == shown.message && m_fileToShow == shown.fileToShow && m_textToCopy == shown.textToCopy
        && m_copiesPath == shown.copiesPath)
        return;
    m_message = std::move(shown.message);
    m_fileToShow = std::move(shown.fileToShow);
    m_textToCopy = std::move(shown.textToCopy);
    m_copiesPath = shown.copiesPath;
    Q_EMIT changed();
}
