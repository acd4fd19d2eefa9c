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

// Only the first call runs the runner, since the static is computed once per process; every later
// call gets the same seed.
Seed ofCommit()
{
    // The runner's default, as the runner itself computes it (--print-seed says "<seed> (<origin>)"):
    // one rule for both, so that a red run without the runner is repeated through it.
    static const Seed commitSeed = [] {
        QProcess runner;
        runner.start(QStringLiteral("python3"), {sourceTree() + QStringLiteral("/scripts/run-tests.py"), QStringLiteral("."),
                                                 QStringLiteral("--print-seed")});
        // If the runner cannot start, crashes or exits non-zero, the seed is 1 with origin "no
        // commit". The wait has no time limit.
        if (!runner.waitForFinished(-1) || runner.exitStatus() != QProcess::NormalExit || runner.exitCode() != 0)
            return Seed{1, QStringLiteral("no commit")};
        const QString said = QString::fromUtf8(runner.readAllStandardOutput()).trimmed();
        const qsizetype space = said.indexOf(QLatin1Char(' '));
        bool read = false;
        const uint value = space > 0 ? said.left(space).toUInt(&read) : 0;
        if (!read || value < 1 || value > 99999 || !said.endsWith(QLatin1Char(')')))
            return Seed{1, QStringLiteral("no commit")};
        // From "4711 (commit abc)": space is 4 and value is 4711. The origin is the text after "
        // (" without the closing parenthesis, "commit abc".
        return Seed{value, said.mid(space + 2).chopped(1)};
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
    // An unreadable or out-of-range value fails the test but still falls back to the commit's
    // seed, so the test can go on drawing.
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
    // Outside a running test, the filter printed is "*".
    const QByteArray name = test ? QByteArray(test->test_suite_name()) + '.' + test->name() : QByteArray("*");
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QStringLiteral("<test program>");
    // The line is printed and flushed before any draw, so the command that repeats the run is
    // already out even if the test later crashes.
    std::printf("random seed %u (%s); the same draws again: %s=%u %s --gtest_filter=%s\n", seed.value,
                qPrintable(seed.origin), variable, seed.value, qPrintable(program), name.constData());
    std::fflush(stdout);
    return QRandomGenerator(seed.value);
}

} // namespace RunSeed
