// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/Workspace.h"

#include "Platform/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>

VEMPARISTO_LOG_CATEGORY(lcWorkspace, "com.vemparisto.canvas", "Workspace")

QString workspaceErrorMessage(WorkspaceError error)
{
    switch (error) {
    case WorkspaceError::unsupportedAddress:
        return QStringLiteral("This link can't be opened.");
    case WorkspaceError::invalidMailAddress:
        return QStringLiteral("This e-mail address isn't valid.");
    case WorkspaceError::fileMissing:
        return QStringLiteral("The file no longer exists.");
    case WorkspaceError::openFailed:
        return QStringLiteral("No app is set up to open this.");
    case WorkspaceError::handlerFailed:
        return QStringLiteral("The app set up to open this couldn't open it.");
    }
    return {};
}

namespace {

// xdg-open's exit status when it found no app for the address ("no method available").
constexpr int xdgOpenFoundNoApp = 3;

// Through xdg-open, watched: Qt starts it detached and reports success as soon as it runs, so a
// desktop with no app for the address would fail in silence. Without xdg-open, Qt's own search
// (BROWSER, the desktop's tools) answers at once.
bool launch(const QUrl &url, const Workspace::LateFailure &failed)
{
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (launcher.isEmpty())
        return QDesktopServices::openUrl(url);
    // No parent: a launcher that runs the app in the foreground may outlive the window.
    auto *process = new QProcess;
    process->setProgram(launcher);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    // Its messages name the address (an e-mail address, a file's path).
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const QString scheme = url.scheme();
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed, scheme](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (status == QProcess::NormalExit && code == 0)
                             return;
                         qCWarning(lcWorkspace).noquote()
                             << "⚠️ [Workspace] xdg-open gave up on a" << scheme << "address, status" << code;
                         if (failed)
                             failed(status == QProcess::NormalExit && code == xdgOpenFoundNoApp
                                        ? WorkspaceError::openFailed
                                        : WorkspaceError::handlerFailed);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash still ends in finished()
        process->deleteLater();
        qCWarning(lcWorkspace).noquote() << "⚠️ [Workspace] xdg-open could not be started";
        if (failed)
            failed(WorkspaceError::openFailed);
    });
    process->start();
    return true;
}

bool showItemOverDBus(const QUrl &fileUrl, const Workspace::LateFailure &failed)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{fileUrl.toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous so the window never waits on the file manager.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [failed](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (!w->isError())
            return;
        qCInfo(lcWorkspace).noquote() << "📁 [Workspace] File manager unavailable, opening the folder";
        if (failed)
            failed(WorkspaceError::openFailed);
    });
    return true;
}

} // namespace

Workspace::Opener Workspace::desktopOpener()
{
    return Opener{[](const QUrl &url) { return launch(url, {}); },
                  [](const QUrl &fileUrl) { return showItemOverDBus(fileUrl, {}); },
                  launch,
                  showItemOverDBus};
}

Workspace &Workspace::shared()
{
    static Workspace workspace;
    return workspace;
}

Workspace::Workspace()
    : m_opener(desktopOpener())
{
}

Workspace::Workspace(Opener opener)
    : m_opener(std::move(opener))
{
}

bool Workspace::isOpenableAddress(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return false;
}

bool Workspace::hand(const QUrl &url, const LateFailure &onLateFailure)
{
    if (m_opener.openUrlAnswering)
        return m_opener.openUrlAnswering(url, onLateFailure);
    return m_opener.openUrl && m_opener.openUrl(url);
}

std::expected<void, WorkspaceError> Workspace::openUrl(const QUrl &url, LateFailure onLateFailure)
{
    if (!isOpenableAddress(url)) {
        qCWarning(lcWorkspace).noquote() << "⚠️ [Workspace] Refused to open an address with scheme"
                                         << url.scheme();
        return std::unexpected(WorkspaceError::unsupportedAddress);
    }
    if (!hand(url, onLateFailure))
        return std::unexpected(WorkspaceError::openFailed);
    return {};
}

std::expected<QUrl, WorkspaceError> Workspace::mailtoUrl(const QString &address, const QString &subject,
                                                         const QString &body)
{
    // One mailbox, no list, no query or header smuggled in through the address.
    static const QRegularExpression mailbox(QStringLiteral(R"(^[^\s@?&#,<>"/\\]+@[^\s@?&#,<>"/\\]+$)"));
    const QString trimmed = address.trimmed();
    if (!mailbox.match(trimmed).hasMatch())
        return std::unexpected(WorkspaceError::invalidMailAddress);

    QByteArray encoded = "mailto:" + QUrl::toPercentEncoding(trimmed, "@!$'*+;=");
    QByteArrayList items;
    if (!subject.isEmpty())
        items << "subject=" + QUrl::toPercentEncoding(subject);
    if (!body.isEmpty())
        items << "body=" + QUrl::toPercentEncoding(body);
    if (!items.isEmpty())
        encoded += "?" + items.join('&');
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (!url.isValid())
        return std::unexpected(WorkspaceError::invalidMailAddress);
    return url;
}

std::expected<void, WorkspaceError> Workspace::composeMail(const QString &address, const QString &subject,
                                                           const QString &body, LateFailure onLateFailure)
{
    auto url = mailtoUrl(address, subject, body);
    if (!url)
        return std::unexpected(url.error());
    if (!hand(*url, onLateFailure))
        return std::unexpected(WorkspaceError::openFailed);
    return {};
}

std::expected<void, WorkspaceError> Workspace::openFile(const QString &path, LateFailure onLateFailure)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return std::unexpected(WorkspaceError::fileMissing);
    if (!hand(QUrl::fromLocalFile(info.absoluteFilePath()), onLateFailure))
        return std::unexpected(WorkspaceError::openFailed);
    return {};
}

std::expected<void, WorkspaceError> Workspace::revealFile(const QString &path, LateFailure onLateFailure)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return std::unexpected(WorkspaceError::fileMissing);
    const QUrl fileUrl = QUrl::fromLocalFile(info.absoluteFilePath());
    const QUrl folderUrl = QUrl::fromLocalFile(info.absolutePath());
    if (m_opener.showItemAnswering) {
        // A file manager that turns the request down later: the folder is opened instead, and
        // only a failure of that reaches the caller. The opener is copied: the workspace may go.
        LateFailure openFolder = [opener = m_opener, folderUrl, onLateFailure](WorkspaceError) {
            Workspace fallback(opener);
            if (const auto opened = fallback.hand(folderUrl, onLateFailure); !opened && onLateFailure)
                onLateFailure(WorkspaceError::openFailed);
        };
        if (m_opener.showItemAnswering(fileUrl, openFolder))
            return {};
    } else if (m_opener.showItem && m_opener.showItem(fileUrl)) {
        return {};
    }
    if (!hand(folderUrl, onLateFailure))
        return std::unexpected(WorkspaceError::openFailed);
    return {};
}
