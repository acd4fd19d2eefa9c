// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/RunSeed.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>

namespace RunSeed {

QString sourceTree()
{
    return QStringLiteral(VEMPARISTO_SOURCE_DIR);
}

Seed ofCommit()
{
    // As scripts/run-tests.py's seed_from_commit: the first twelve hex digits of the commit, modulo
    // 99999, plus one. A checkout owned by another user is read as well.
    static const Seed commitSeed = [] {
        QProcess git;
        git.start(QStringLiteral("git"), {QStringLiteral("-c"), QStringLiteral("safe.directory=*"), QStringLiteral("-C"), sourceTree(),
                                          QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
        if (!git.waitForFinished(-1) || git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0)
            return Seed{1, QStringLiteral("no commit")};
        const QByteArray commit = git.readAllStandardOutput().trimmed();
        bool read = false;
        const qulonglong leading = commit.left(12).toULongLong(&read, 16);
        if (!read || commit.size() < 12)
            return Seed{1, QStringLiteral("no commit")};
        return Seed{quint32(leading % 99999 + 1), QStringLiteral("commit ") + QString::fromLatin1(commit.left(10))};
    }();
    return commitSeed;
}

Seed current()
{
    const QByteArray given = qgetenv(variable);
    if (given.isEmpty())
        return ofCommit();
    bool read = false;
    const uint value = given.toUInt(&read);
    if (!read || value < 1 || value > 99999) {
        ADD_FAILURE() << variable << " is \"" << given.constData() << "\", not a seed from 1 to 99999";
        return ofCommit();
    }
    return Seed{value, QStringLiteral("the test runner's")};
}

QRandomGenerator generatorForThisTest()
{
    const Seed seed = current();
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QByteArray name = test ? QByteArray(test->test_suite_name()) + '.' + test->name() : QByteArray("*");
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QStringLiteral("<test program>");
    std::printf("random seed %u (%s); the same draws again: %s=%u %s --gtest_filter=%s\n", seed.value,
                qPrintable(seed.origin), variable, seed.value, qPrintable(program), name.constData());
    std::fflush(stdout);
    return QRandomGenerator(seed.value);
}

} // namespace RunSeed
