// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Where save dialogs start, and what they hand back: Qt's own dialog gives bare paths.
#include "Platform/SaveLocation.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(SaveLocation, StartsBesideTheSourceOrInTheHomeFolder)
{
    TestEnvironment environment;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = folder.filePath(QStringLiteral("reading.pdf"));
    const QUrl home = QUrl::fromLocalFile(QDir::homePath());
    const struct
    {
        const char *what;
        QUrl sourceFile;
        QUrl start;
    } cases[] = {
        {"beside the source", QUrl::fromLocalFile(source), QUrl::fromLocalFile(folder.path())},
        {"a bare source path", QUrl(source), QUrl::fromLocalFile(folder.path())},
        {"no source", QUrl(), home},
        {"a source in a folder that is gone", QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone/x.pdf"))), home},
        {"a web address", QUrl(QStringLiteral("https://school.example/x.pdf")), home},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SaveLocation::startFolder(c.sourceFile), c.start) << c.what;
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
