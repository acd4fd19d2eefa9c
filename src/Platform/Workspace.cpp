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
        return QStringLiteral("No application could open this.");
    }
    return {};
}

namespace {

bool showItemOverDBus(const QUrl &fileUrl)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{fileUrl.toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous so the window never waits on the file manager; if nobody answers, the folder
    // is opened instead.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [fileUrl](QDBusPendingCallWatcher *w) {
        if (w->isError()) {
            qCInfo(lcWorkspace).noquote() << "📁 [Workspace] File manager unavailable, opening the folder";
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(fileUrl.toLocalFile()).absolutePath()));
        }
        w->deleteLater();
    });
    return true;
}

} // namespace

Workspace::Opener Workspace::desktopOpener()
{
    return Opener{[](const QUrl &url) { return QDesktopServices::openUrl(url); }, showItemOverDBus};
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

std::expected<void, WorkspaceError> Workspace::openUrl(const QUrl &url)
{
    if (!isOpenableAddress(url)) {
        qCWarning(lcWorkspace).noquote() << "⚠️ [Workspace] Refused to open an address with scheme"
                                         << url.scheme();
        return std::unexpected(WorkspaceError::unsupportedAddress);
    }
    if (!m_opener.openUrl(url))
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
                                                           const QString &body)
{
    auto url = mailtoUrl(address, subject, body);
    if (!url)
        return std::unexpected(url.error());
    if (!m_opener.openUrl(*url))
        return std::unexpected(WorkspaceError::openFailed);
    return {};
}

std::expected<void, WorkspaceError> Workspace::openFile(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return std::unexpected(WorkspaceError::fileMissing);
    if (!m_opener.openUrl(QUrl::fromLocalFile(info.absoluteFilePath())))
        return std::unexpected(WorkspaceError::openFailed);
    return {};
}

std::expected<void, WorkspaceError> Workspace::revealFile(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return std::unexpected(WorkspaceError::fileMissing);
    const QUrl fileUrl = QUrl::fromLocalFile(info.absoluteFilePath());
    if (m_opener.showItem && m_opener.showItem(fileUrl))
        return {};
    if (!m_opener.openUrl(QUrl::fromLocalFile(info.absolutePath())))
        return std::unexpected(WorkspaceError::openFailed);
    return {};
}
