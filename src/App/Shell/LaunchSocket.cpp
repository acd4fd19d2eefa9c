// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/LaunchSocket.h"

#include <QFile>
#include <QFileInfo>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace LaunchSocket {

bool isPrivateFolder(const QString &folder)
{
    struct stat info{};
    if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool fitsAddress(const QString &path)
{
    // Qt's listen takes an address of at most this many bytes (room for the terminating NUL and
    // one more). An owner-only socket it binds first under a name of its own in a new folder
    // beside the socket ("<folder>/XXXXXX/s") and then renames into place, so that address has
    // to fit as well.
    constexpr qsizetype longest = qsizetype(sizeof(sockaddr_un::sun_path)) - 2;
    constexpr qsizetype bindingName = qsizetype(sizeof("/XXXXXX/s")) - 1;
    if (path.isEmpty())
        return false;
    return QFile::encodeName(path).size() <= longest
        && QFile::encodeName(QFileInfo(path).path()).size() + bindingName <= longest;
}

bool peerIsThisUser(qintptr descriptor)
{
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof(peer))
        return false;
    return peer.uid == ::geteuid();
}

} // namespace LaunchSocket
