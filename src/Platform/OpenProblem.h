// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Platform/Workspace.h"

#include <QObject>
#include <QString>
#include <QUrl>

// Opens addresses and files through a workspace and, when the desktop cannot, says so in one
// sentence with what the student can do instead: "Show in Folder" for a file no app opens,
// "Copy Address" for a web or mail address, "Copy Path" for a file whose folder cannot be shown.
// A screen holds one and shows it beside the control that opened; opens with no screen of their
// own (links, the Help menu) use the shared one, which the main window shows.
class OpenProblem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isShown READ isShown NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool canShowInFolder READ canShowInFolder NOTIFY changed)
    // "Copy Address", "Copy Path", or empty when there is nothing to copy.
    Q_PROPERTY(QString copyTitle READ copyTitle NOTIFY changed)
public:
    // What was handed to the desktop, for the sentence and the way out.
    enum class Target { webPage, mail, file, folder };

    static OpenProblem &shared();

    // `workspace` null: the shared one.
    explicit OpenProblem(Workspace *workspace = nullptr, QObject *parent = nullptr);

    // The sentence for `error` when `target` was being opened; `name` is the file's path (for its
    // kind) or the address.
    static QString sentence(WorkspaceError error, Target target, const QString &name = {});

    bool isShown() const { return !m_message.isEmpty(); }
    QString message() const { return m_message; }
    bool canShowInFolder() const { return !m_fileToShow.isEmpty(); }
    QString copyTitle() const;
    QString textToCopy() const { return m_textToCopy; }

    // Each clears what was shown, then opens; a failure, now or later, is shown. True when the
    // desktop took it at once (a later failure may still follow). By value: what is shown (the
    // file behind "Show in Folder") is cleared before it is opened.
    bool openUrl(QUrl url);
    bool composeMail(QString address, QString subject, QString body);
    bool openFile(QString path);
    bool revealFile(QString path);

    Q_INVOKABLE void showInFolder();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();

private:
    struct Shown
    {
        QString message;
        QString fileToShow;
        QString textToCopy;
        bool copiesPath = false;
    };
    Shown problemFor(WorkspaceError error, Target target, const QString &name) const;
    Workspace::LateFailure reportLater(Target target, const QString &name);
    bool settle(const std::expected<void, WorkspaceError> &opened, Target target, const QString &name);
    void show(Shown shown);
    Workspace &workspace() const;

    Workspace *m_workspace;
    QString m_message;
    QString m_fileToShow;
    QString m_textToCopy;
    bool m_copiesPath = false;
};
