// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <expected>

// A small RAM disk (tmpfs) mounted over a folder, so that writes into it fail the way a full disk
// makes them fail: with ENOSPC from the kernel, through the application's own write path. The
// mount lives in a mount namespace of the test process's own, entered before any thread starts:
// every thread of the process sees it, nothing outside does, and it goes when the process ends,
// however it ends. Root enters one directly; another user, or root without the right to mount (in
// a container), through a user namespace of its own.
namespace SmallDisk {

// Called first thing in main(), while the process has one thread.
void enterPrivateMountNamespace();
// Why no small disk can be mounted here; empty when one can.
QString unavailableReason();

std::expected<void, QString> mount(const QString &folder, qint64 bytes);
// A new size for the disk at `folder` (no smaller than what it holds).
std::expected<void, QString> resize(const QString &folder, qint64 bytes);
// What the disk at `folder` holds, in bytes.
qint64 usedBytes(const QString &folder);
void unmount(const QString &folder);

} // namespace SmallDisk
