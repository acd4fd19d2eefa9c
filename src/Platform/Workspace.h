// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QUrl>

#include <expected>
#include <functional>

enum class WorkspaceError {
    unsupportedAddress, // not an http(s) or mailto address, or not a complete one
    invalidMailAddress,
    fileMissing,
    openFailed,         // the desktop had no handler or refused
    handlerFailed,      // a handler was found but gave up
};

QString workspaceErrorMessage(WorkspaceError error);

// Hands addresses and files to the desktop: web pages to the default browser, "mailto:" to the
// mail program, files to the file manager. Only web and mail addresses are opened from outside
// input; anything else could start an arbitrary handler on the student's machine.
//
// The desktop may answer twice: at once (nothing to launch with) and later, when the launcher it
// started finds no app for the address or the app gives up. Callers that can tell the student
// pass a LateFailure; it is called at most once, on the main thread, and never on success.
class Workspace
{
public:
    using LateFailure = std::function<void(WorkspaceError)>;

    // What actually reaches the desktop. Tests replace it to see what would be opened.
    struct Opener
    {
        std::function<bool(const QUrl &)> openUrl;
        // Shows one file selected in the file manager; false when that is not available, and the
        // containing folder is opened instead.
        std::function<bool(const QUrl &fileUrl)> showItem;
        // The same two, for desktops that answer later: `failed` is called when the launcher or
        // the file manager gives up after having started. Preferred over the two above when set.
        std::function<bool(const QUrl &, const LateFailure &failed)> openUrlAnswering = {};
        std::function<bool(const QUrl &fileUrl, const LateFailure &failed)> showItemAnswering = {};
    };

    static Workspace &shared();
    static Opener desktopOpener();

    Workspace();
    explicit Workspace(Opener opener);
    void setOpener(Opener opener) { m_opener = std::move(opener); }

    std::expected<void, WorkspaceError> openUrl(const QUrl &url, LateFailure onLateFailure = {});
    // A new message to `address` with the subject and body filled in (both may be empty).
    std::expected<void, WorkspaceError> composeMail(const QString &address, const QString &subject,
                                                   const QString &body, LateFailure onLateFailure = {});
    // Opens a local file with its default application.
    std::expected<void, WorkspaceError> openFile(const QString &path, LateFailure onLateFailure = {});
    // Shows the file selected in the file manager, or opens its folder.
    std::expected<void, WorkspaceError> revealFile(const QString &path, LateFailure onLateFailure = {});

    // "mailto:" + address + "?subject=…&body=…", every reserved character percent-encoded
    // (a space is "%20", a line feed "%0A"); empty items are left out.
    static std::expected<QUrl, WorkspaceError> mailtoUrl(const QString &address, const QString &subject,
                                                         const QString &body);
    static bool isOpenableAddress(const QUrl &url);

private:
    bool hand(const QUrl &url, const LateFailure &onLateFailure);

    Opener m_opener;
};
