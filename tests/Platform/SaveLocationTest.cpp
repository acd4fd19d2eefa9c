// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Where save dialogs start, and what they hand back: Qt's own dialog gives bare paths.
#include "Platform/SaveLocation.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Each kind of file starts where the student last put one of that kind while that folder is
// there, else in the Documents folder the desktop names, else in the home folder: never in the
// folder the app was started from.
TEST(SaveLocation, StartsWhereThatKindWentLastElseDocumentsElseHome)
{
    TestEnvironment environment;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ScopedEnvironment homeVariable("HOME", home.path());
    const ScopedEnvironment configHome("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")));
    const QUrl homeFolder = QUrl::fromLocalFile(home.path());
    const QString documents = home.filePath(QStringLiteral("Documents"));
    const QString statistics = home.filePath(QStringLiteral("Statistics"));
    ASSERT_TRUE(QDir().mkpath(statistics));
    const QString startedIn = QDir::currentPath();
    const auto restore = qScopeGuard([&startedIn] { QDir::setCurrent(startedIn); });
    ASSERT_TRUE(QDir::setCurrent(statistics)) << "the folder the app was started from";

    EXPECT_EQ(SaveLocation::startFolder(QStringLiteral("pdf")), homeFolder) << "no Documents folder";
    ASSERT_TRUE(QDir().mkpath(documents));
    EXPECT_EQ(SaveLocation::startFolder(QStringLiteral("pdf")), QUrl::fromLocalFile(documents));

    const struct
    {
        const char *what;
        QUrl chosen;
        QUrl pdfStart;
    } cases[] = {
        {"a file address", QUrl::fromLocalFile(statistics + QStringLiteral("/Study Guide.pdf")), QUrl::fromLocalFile(statistics)},
        {"a bare path", QUrl(home.path() + QStringLiteral("/Guide.pdf")), homeFolder},
        {"a web address is no folder", QUrl(QStringLiteral("https://school.example/x.pdf")), homeFolder},
        {"a folder that is not there", QUrl::fromLocalFile(home.filePath(QStringLiteral("gone/x.pdf"))), homeFolder},
    };
    for (const auto &c : cases) {
        SaveLocation::rememberFolder(QStringLiteral("pdf"), c.chosen);
        EXPECT_EQ(SaveLocation::startFolder(QStringLiteral("pdf")), c.pdfStart) << c.what;
    }
    // Another kind keeps its own.
    EXPECT_EQ(SaveLocation::startFolder(QStringLiteral("markdown")), QUrl::fromLocalFile(documents));
    // A remembered folder that went: the next best.
    SaveLocation::rememberFolder(QStringLiteral("markdown"), QUrl::fromLocalFile(statistics + QStringLiteral("/n.md")));
    ASSERT_TRUE(QDir::setCurrent(home.path()));
    ASSERT_TRUE(QDir(statistics).removeRecursively());
    EXPECT_EQ(SaveLocation::startFolder(QStringLiteral("markdown")), QUrl::fromLocalFile(documents));
}

TEST(SaveLocation, ChosenFileAsALocalPath)
{
    const struct
    {
        QUrl chosen;
        std::optional<QString> path;
    } cases[] = {
        {QUrl::fromLocalFile(QStringLiteral("/home/s/Study Guide.pdf")), QStringLiteral("/home/s/Study Guide.pdf")},
        {QUrl(QStringLiteral("/home/s/Study Guide.pdf")), QStringLiteral("/home/s/Study Guide.pdf")},
        {QUrl(QStringLiteral("/home/s/../s/notes.md")), QStringLiteral("/home/s/notes.md")},
        {QUrl(QStringLiteral("notes.md")), std::nullopt},
        {QUrl(QStringLiteral("https://school.example/notes.md")), std::nullopt},
        {QUrl(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SaveLocation::localPath(c.chosen), c.path) << c.chosen.toString().toStdString();
}
