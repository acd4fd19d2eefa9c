// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The study window's header names the page the browser shows: after the school's sign-in hops,
// the page they return to; when that page is the school's "Page Not Found", that page, not the
// sign-in hop before it.

#include "BrowserHarness.h"
#include "BrowserPictures.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace {

QQuickItem *headerItemNamed(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = headerItemNamed(child, name))
            return found;
    return nullptr;
}

QString headerText(BrowserHarness &harness, const char *name)
{
    QQuickItem *line = headerItemNamed(harness.window()->contentItem(), QString::fromLatin1(name));
    return line ? line->property("text").toString() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

} // namespace

TEST(StudyHeader, FollowsThePageShownAfterTheSignInHopsAndOnAPageNotFound)
{
    BrowserHarness harness(BrowserHarness::Shape::wholeWindow);
    const QString schoolHost = harness.schoolUrl("/").host();

    // Signed out: the school sends the browser through its sign-in and back to a page that is not
    // there. The header names the school's "Page Not Found", at the school.
    const std::string missing = "/courses/102/files/999999999";
    ASSERT_TRUE(harness.open(harness.schoolUrl(missing)));
    EXPECT_EQ(headerText(harness, "pageTitle"), QStringLiteral("Page Not Found"));
    EXPECT_EQ(headerText(harness, "pageHost"), schoolHost);
    EXPECT_EQ(harness.session().currentURL(), harness.schoolUrl(missing));
    // The browser is not left waiting: the next address loads.
    EXPECT_FALSE(harness.controller().isNavigating());

    // A file of the big course (the video the sync passes over) opens on its page.
    std::string video;
    for (const auto &file : harness.school().overlay().files(102))
        if (file.contentType.rfind("video/", 0) == 0)
            video = "/courses/102/files/" + std::to_string(file.id);
    ASSERT_FALSE(video.empty());
    ASSERT_TRUE(harness.open(harness.schoolUrl(video)));
    // The school's title of a file page: "<file>: <course>".
    EXPECT_TRUE(headerText(harness, "pageTitle").startsWith(QStringLiteral("Week 5 Lecture Recording.mp4")))
        << headerText(harness, "pageTitle").toStdString();
    EXPECT_EQ(headerText(harness, "pageHost"), schoolHost);
    captureBrowserPictures(harness, QStringLiteral("study-header-file"), {QSize(900, 600), QSize(1366, 768)});

    ASSERT_TRUE(harness.open(harness.schoolUrl(missing)));
    EXPECT_EQ(headerText(harness, "pageTitle"), QStringLiteral("Page Not Found"));
    captureBrowserPictures(harness, QStringLiteral("study-header-not-found"), {QSize(900, 600), QSize(1366, 768)});
    EXPECT_TRUE(harness.qmlWarnings.isEmpty()) << harness.qmlWarnings.join(QLatin1Char('\n')).toStdString();
}
