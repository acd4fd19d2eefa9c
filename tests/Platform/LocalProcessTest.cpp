// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Whether a process named by its number still runs, is stopped, or is gone (ended, or its number
// now another process's): what a lock's holder is judged by.
#include "Platform/LocalProcess.h"

#include "support/HangTimeout.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

TEST(LocalProcess, ThisProcessRunsAndItsNumberWithAnotherStartTimeIsAnotherProcess)
{
    const qint64 self = QCoreApplication::applicationPid();
    const auto started = LocalProcess::startTicks(self);
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(LocalProcess::state(self), LocalProcess::State::running);
    EXPECT_EQ(LocalProcess::state(self, started), LocalProcess::State::running);
    EXPECT_EQ(LocalProcess::state(self, *started + 1), LocalProcess::State::gone);
    EXPECT_EQ(LocalProcess::state(0), LocalProcess::State::gone);
    EXPECT_EQ(LocalProcess::state(-1), LocalProcess::State::gone);
}

// A child that is stopped, continued, and then ends: gone as soon as it has ended, before its
// parent has collected it.
TEST(LocalProcess, AStoppedProcessIsToldApartAndAnEndedOneIsGone)
{
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        char byte = 0;
        (void)!::read(go[0], &byte, 1);
        ::_exit(0);
    }
    ::close(go[0]);
    const auto started = LocalProcess::startTicks(child);
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(LocalProcess::state(child, started), LocalProcess::State::running);

    ASSERT_EQ(::kill(child, SIGSTOP), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return LocalProcess::state(child, started) == LocalProcess::State::stopped; },
                                hangTimeoutMs));
    ASSERT_EQ(::kill(child, SIGCONT), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return LocalProcess::state(child, started) == LocalProcess::State::running; },
                                hangTimeoutMs));

    ASSERT_EQ(::write(go[1], "x", 1), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return LocalProcess::state(child, started) == LocalProcess::State::gone; },
                                hangTimeoutMs));
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(LocalProcess::state(child), LocalProcess::State::gone);
}
