// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QRandomGenerator>
#include <QString>

// The run's seed, for a test that draws at random (kill moments, inputs): never a seed of its own,
// so that a red run can be repeated. The test runner gives every process it starts the run's seed
// in VEMPARISTO_TEST_SEED (the one its shuffle takes, printed with the command that repeats the
// run); without it (plain ctest, a program run by hand) the seed is the commit's, the runner's
// default, asked of the runner: one commit's runs draw alike, each commit draws anew.
namespace RunSeed {

// The variable the runner sets.
inline constexpr char variable[] = "VEMPARISTO_TEST_SEED";

// The seed, from 1 to 99999 (GoogleTest's range), and where it came from ("the test runner's",
// "commit <10 hex>", or "no commit" where git cannot say: 1, as the runner takes then).
struct Seed
{
    quint32 value = 1;
    QString origin;
};
Seed current();

// The commit's seed alone, whatever the variable says.
Seed ofCommit();
// The source tree whose commit that is (the runner's is scripts/run-tests.py there).
QString sourceTree();

// A generator for the running test, seeded with the run's seed, which it prints with how to draw
// the same again.
QRandomGenerator generatorForThisTest();

} // namespace RunSeed
