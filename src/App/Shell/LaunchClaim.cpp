// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/LaunchClaim.h"

#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <memory>

namespace LaunchClaim {

std::expected<SingleInstance::Role, SingleInstanceError> run(SingleInstance &instance, const QStringList &arguments,
                                                             const WindowActivation::LaunchToken &token)
{
    std::expected<SingleInstance::Role, SingleInstanceError> claim = std::unexpected(SingleInstanceError::notAnswering);
    std::atomic<bool> done = false;
    QEventLoop loop;
    const std::unique_ptr<QThread> thread(QThread::create([&] {
        claim = instance.claimOrHandOver(arguments, token);
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    }));
    thread->setObjectName(QStringLiteral("launch claim"));
    thread->start();
    // Another quit (the student's) may end a turn of the loop early: it turns until the claim ends.
    while (!done)
        loop.exec();
    thread->wait();
    return claim;
}

} // namespace LaunchClaim
