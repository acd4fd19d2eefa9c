// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Files a test puts where a name from outside could lead, and a record of every open of them.
// The kernel notes an open (inotify) before the open returns, so once the code under test is
// done, its opens are all on record. A FIFO's reader blocks until a writer comes: here a writer
// always waits at each FIFO and hands it `contents`, so code that wrongly opens one is caught
// rather than left hanging.

#include <QDir>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

class OpenWatch
{
public:
    explicit OpenWatch(QString folder) : m_folder(std::move(folder))
    {
        m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(m_inotify, 0) << "inotify: " << errno;
        EXPECT_GE(::inotify_add_watch(m_inotify, QFile::encodeName(m_folder).constData(), IN_OPEN), 0);
    }
    ~OpenWatch()
    {
        for (const auto &writer : m_writers) {
            writer->stop = true;
            // A reader of our own lets a waiting writer's open return, and it sees the stop.
            const int fd = ::open(QFile::encodeName(writer->path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            writer->thread.join();
            if (fd >= 0)
                ::close(fd);
        }
        if (m_inotify >= 0)
            ::close(m_inotify);
    }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    // A plain file in the folder; its path.
    QString file(const QString &name, const QByteArray &contents)
    {
        const QString path = m_folder + QLatin1Char('/') + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
        out.write(contents);
        out.close();
        opened(); // our own write is no one else's open
        return path;
    }

    // A FIFO in the folder with a writer waiting at it; its path.
    QString fifo(const QString &name, const QByteArray &contents)
    {
        auto writer = std::make_unique<Writer>();
        writer->path = m_folder + QLatin1Char('/') + name;
        EXPECT_EQ(::mkfifo(QFile::encodeName(writer->path).constData(), 0600), 0) << writer->path.toStdString();
        Writer *w = writer.get();
        w->thread = std::thread([w, contents] {
            // A reader that leaves early makes a write fail, not end the process.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            const QByteArray path = QFile::encodeName(w->path);
            for (;;) {
                const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC); // until a reader comes
                if (fd < 0 || w->stop) {
                    if (fd >= 0)
                        ::close(fd);
                    return;
                }
                // Never waits on a reader that does not read (a full FIFO keeps a later reader's
                // data too): what does not fit now is not written.
                ::fcntl(fd, F_SETFL, O_NONBLOCK);
                for (qsizetype done = 0; done < contents.size();) {
                    const ssize_t n = ::write(fd, contents.constData() + done, size_t(contents.size() - done));
                    if (n <= 0)
                        break;
                    done += n;
                }
                ::close(fd);
            }
        });
        m_writers.push_back(std::move(writer));
        return w->path;
    }

    // The names of the folder's entries opened since the last call.
    QStringList opened()
    {
        QSet<QString> names;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0)
                    names.insert(QFile::decodeName(event->name));
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        QStringList out(names.begin(), names.end());
        out.sort();
        return out;
    }

private:
    struct Writer
    {
        QString path;
        std::atomic<bool> stop{false};
        std::thread thread;
    };

    QString m_folder;
    int m_inotify = -1;
    std::vector<std::unique_ptr<Writer>> m_writers;
};
