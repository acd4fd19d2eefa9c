// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Where the web engine of a test program keeps its shared memory: in the program's own folder,
// which goes with the program, never in /dev/shm. Each such file is made and then unlinked, and a
// helper ended between the two (the engine's renderers end with the program, a runner kills what a
// program left) would leave it there for good.

#include "WebTestSupport.h"
#include "WebWait.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const char *pageQml = R"(
import QtQuick
import QtQuick.Window
import QtWebEngine

Window {
    width: 320
    height: 200
    visible: true
    property alias view: view
    WebEngineView {
        id: view
        anchors.fill: parent
        url: "data:text/html,<p style='font-size:40px'>shared</p>"
    }
}
)";

// This process and every process below it.
QList<qint64> processTree()
{
    QList<qint64> found{qint64(getpid())};
    for (qsizetype at = 0; at < found.size(); ++at) {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(found[at]);
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &child : children.readAll().split(' ')) {
                bool read = false;
                const qint64 pid = child.trimmed().toLongLong(&read);
                if (read && !found.contains(pid))
                    found << pid;
            }
        }
    }
    return found;
}

// The engine's shared memory files the processes have mapped, by path (unlinked, they show as
// "<path> (deleted)").
QStringList sharedMemoryMapped()
{
    QStringList files;
    for (const qint64 pid : processTree()) {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        if (!maps.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const qsizetype path = line.indexOf('/');
            if (path >= 0 && line.contains("/.org.chromium.Chromium."))
                files << QString::fromUtf8(line.mid(path));
        }
    }
    files.removeDuplicates();
    return files;
}

} // namespace

TEST(WebEngineFiles, SharedMemoryStaysInTheProgramsFolder)
{
    QmlTextWindow window(pageQml, QStringLiteral("qrc:/tests/WebEngineFilesWindow.qml"));
    ASSERT_TRUE(window.ready());
    QObject *view = window.window().property("view").value<QObject *>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([view] { return view->property("loadProgress").toInt() == 100 && !view->property("loading").toBool(); }));
    // The page's frames go through the engine's shared memory: wait until some is mapped.
    QStringList mapped;
    ASSERT_TRUE(waitUntil([&mapped] {
        mapped = sharedMemoryMapped();
        return !mapped.isEmpty();
    })) << "no shared memory of the engine's found mapped";
    const QString programFolder = QDir::tempPath() + QLatin1Char('/');
    for (const QString &file : std::as_const(mapped))
        EXPECT_TRUE(file.startsWith(programFolder)) << file.toStdString() << " is not below " << programFolder.toStdString();
}
