// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/CourseMaterialRules.h"
#include "Platform/Graphemes.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace CourseMaterialRules;

namespace {

std::string text(const std::optional<QUrl> &url)
{
    return url ? url->toString(QUrl::FullyEncoded).toStdString() : std::string("none");
}

} // namespace

TEST(CourseMaterialRules, StalenessStartsStrictlyAfterAnHour)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-02T12:00:00Z"), Qt::ISODate);
    EXPECT_TRUE(needsRefresh(std::nullopt, now));
    EXPECT_FALSE(needsRefresh(now.addSecs(-3600), now));
    EXPECT_TRUE(needsRefresh(now.addSecs(-3601), now));
    EXPECT_FALSE(needsRefresh(now.addSecs(600), now)) << "a record from the future is fresh";
}

TEST(CourseMaterialRules, FileSizesAndIcons)
{
    const std::pair<qint64, const char *> sizes[] = {
        {0, "0 B"}, {-5, "-5 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},
        {5 * 1048576 + 524288, "5.5 MB"},
    };
    for (const auto &[bytes, expected] : sizes)
        EXPECT_EQ(formatFileSize(bytes), QString::fromLatin1(expected)) << bytes;

    struct Case { const char *path; const char *icon; const char *color; };
    const Case files[] = {
        {"/c/files/Notes.PDF", "doc.richtext", "red"},
        {"/c/files/essay.docx", "doc.text", "blue"},
        {"/c/files/grades.XLS", "tablecells", "green"},
        {"/c/files/deck.pptx", "rectangle.stack", "orange"},
        {"/c/files/cell.jpeg", "photo", "purple"},
        {"/c/files/data.tar.gz", "doc.zipper", "secondary"},
        {"/c/files/lecture.mov", "film", "pink"},
        {"/c/files/talk.wav", "waveform", "teal"},
        {"/c/files/README", "doc", "secondary"},
        {"/c/files/archive.7z", "doc", "secondary"},
    };
    for (const Case &file : files) {
        const QString extension = fileExtension(QString::fromLatin1(file.path));
        EXPECT_EQ(fileIcon(extension), QString::fromLatin1(file.icon)) << file.path;
        EXPECT_EQ(fileIconColor(extension), QString::fromLatin1(file.color)) << file.path;
    }
    EXPECT_EQ(fileExtension(QStringLiteral("/c/files/data.tar.gz")), QStringLiteral("gz"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1024, 'x'));
    file.close();
    EXPECT_EQ(fileSize(path), 1024);
    EXPECT_EQ(fileSize(dir.filePath(QStringLiteral("gone.txt"))), std::nullopt) << "no size, not 0 B";
}

TEST(CourseMaterialRules, DatesInMediumStyleOnlyForInternetDateTimes)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // Noon UTC is the same calendar day in every zone the suite runs in.
    EXPECT_EQ(formatDate(QStringLiteral("2026-03-02T12:00:00Z"), us), QStringLiteral("Mar 2, 2026"));
    EXPECT_EQ(formatDate(QStringLiteral("2026-03-02T12:00:00+01:00"), us), QStringLiteral("Mar 2, 2026"));
    EXPECT_EQ(formatDate(QStringLiteral("2026-03-02T12:00:00Z"), QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("2. März 2026"));
    for (const char *unchanged : {"2026-03-02T12:00:00.123Z", "2026-03-02", "2026-03-02T12:00:00", "yesterday", ""})
        EXPECT_EQ(formatDate(QString::fromLatin1(unchanged), us), QString::fromLatin1(unchanged)) << unchanged;
}

TEST(CourseMaterialRules, PageAddresses)
{
    const QString base = QStringLiteral("https://school.example");
    CanvasPage page;
    page.url = QStringLiteral("week-1");
    page.title = QStringLiteral("Week 1");
    struct Case { std::optional<QString> htmlUrl; QString slug; const char *expected; };
    const Case cases[] = {
        {std::nullopt, QStringLiteral("week-1"), "https://school.example/courses/42/pages/week-1"},
        {QStringLiteral("https://school.example/courses/42/pages/intro"), QStringLiteral("x"),
         "https://school.example/courses/42/pages/intro"},
        // The slug stays one path segment: no other path, query or fragment.
        {std::nullopt, QStringLiteral("../../users/self"), "https://school.example/courses/42/pages/..%2F..%2Fusers%2Fself"},
        {std::nullopt, QStringLiteral("a?b#c"), "https://school.example/courses/42/pages/a%3Fb%23c"},
        {std::nullopt, QStringLiteral("caf\u00e9 notes"), "https://school.example/courses/42/pages/caf%C3%A9%20notes"},
        // A present address that does not parse or is not http(s) opens nothing, with no fallback.
        {QStringLiteral("http://exa mple.com/x"), QStringLiteral("week-1"), "none"},
        {QStringLiteral("file:///etc/passwd"), QStringLiteral("week-1"), "none"},
        {QStringLiteral("javascript:alert(1)"), QStringLiteral("week-1"), "none"},
    };
    for (const Case &c : cases) {
        page.htmlUrl = c.htmlUrl;
        page.url = c.slug;
        EXPECT_EQ(text(pageAddress(page, base, 42)), c.expected) << c.slug.toStdString();
    }
    EXPECT_EQ(text(syllabusAddress(base, 42)), "https://school.example/courses/42/assignments/syllabus");
    EXPECT_EQ(text(syllabusAddress(QStringLiteral("not a school"), 42)), "none");
}

TEST(CourseMaterialRules, TopicAddresses)
{
    CanvasDiscussionTopic topic;
    topic.id = 7;
    const std::pair<std::optional<QString>, const char *> cases[] = {
        {std::nullopt, "none"},
        {QStringLiteral("https://school.example/courses/1/discussion_topics/7"), "https://school.example/courses/1/discussion_topics/7"},
        {QStringLiteral("HTTP://school.example/a"), "http://school.example/a"},
        {QStringLiteral(""), "none"},
        {QStringLiteral("/courses/1/discussion_topics/7"), "none"},
        {QStringLiteral("smb://share/x"), "none"},
    };
    for (const auto &[htmlUrl, expected] : cases) {
        topic.htmlUrl = htmlUrl;
        EXPECT_EQ(text(topicAddress(topic)), expected) << htmlUrl.value_or(QStringLiteral("(absent)")).toStdString();
    }
}

TEST(CourseMaterialRules, ModuleItemIconsAddressesAndOpening)
{
    struct Case
    {
        const char *type;
        std::optional<QString> htmlUrl;
        std::optional<QString> externalUrl;
        const char *icon;
        const char *color;
        const char *url;
        bool openable;
    };
    const QString pageUrl = QStringLiteral("https://school.example/courses/1/modules/items/5");
    const QString outside = QStringLiteral("https://outside.example/reading");
    const Case cases[] = {
        {"Page", pageUrl, std::nullopt, "doc.text", "blue", "https://school.example/courses/1/modules/items/5", true},
        {"File", pageUrl, std::nullopt, "doc.richtext", "orange", "https://school.example/courses/1/modules/items/5", true},
        {"Assignment", std::nullopt, std::nullopt, "pencil.circle", "green", "none", false},
        {"Quiz", pageUrl, std::nullopt, "questionmark.circle", "purple", "https://school.example/courses/1/modules/items/5", true},
        {"Discussion", pageUrl, std::nullopt, "bubble.left.and.bubble.right", "teal", "https://school.example/courses/1/modules/items/5", true},
        {"ExternalUrl", std::nullopt, outside, "link", "indigo", "https://outside.example/reading", true},
        {"ExternalUrl", QStringLiteral("not a url"), outside, "link", "indigo", "https://outside.example/reading", true},
        {"ExternalUrl", std::nullopt, QStringLiteral("file:///home/student/.ssh/id_rsa"), "link", "indigo", "none", false},
        {"ExternalTool", std::nullopt, outside, "link.circle", "indigo", "none", false},
        {"SubHeader", pageUrl, std::nullopt, "text.alignleft", "secondary", "https://school.example/courses/1/modules/items/5", false},
        {"page", pageUrl, std::nullopt, "doc", "secondary", "https://school.example/courses/1/modules/items/5", true},
        {"Page", QStringLiteral("not a url"), outside, "doc.text", "blue", "none", false},
    };
    for (const Case &c : cases) {
        CanvasModuleItem item;
        item.type = QString::fromLatin1(c.type);
        item.htmlUrl = c.htmlUrl;
        item.externalUrl = c.externalUrl;
        EXPECT_EQ(itemIcon(item.type), QString::fromLatin1(c.icon)) << c.type;
        EXPECT_EQ(itemColor(item.type), QString::fromLatin1(c.color)) << c.type;
        EXPECT_EQ(text(itemURL(item)), c.url) << c.type << " " << c.htmlUrl.value_or(QString()).toStdString();
        EXPECT_EQ(isOpenable(item), c.openable) << c.type;
    }
}

TEST(CourseMaterialRules, SyllabusAndTopicPreviewsCountUserPerceivedCharacters)
{
    EXPECT_EQ(syllabusPreview(std::nullopt).state, SyllabusPreview::State::missing);
    EXPECT_EQ(syllabusPreview(QStringLiteral("<p> </p><br/>")).state, SyllabusPreview::State::empty);
    EXPECT_EQ(syllabusPreview(QString()).state, SyllabusPreview::State::empty);

    // "é" as e + combining accent is one character of two UTF-16 units.
    const QString accented = QStringLiteral("e\u0301");
    const SyllabusPreview whole = syllabusPreview(QStringLiteral("<p>") + accented.repeated(2000) + QStringLiteral("</p>"));
    EXPECT_EQ(whole.state, SyllabusPreview::State::text);
    EXPECT_EQ(Graphemes::count(whole.text), 2000);
    EXPECT_TRUE(whole.note.isEmpty());

    const SyllabusPreview cut = syllabusPreview(accented.repeated(2000) + QStringLiteral("x"));
    EXPECT_EQ(cut.text, accented.repeated(2000));
    EXPECT_EQ(cut.note, QStringLiteral("... (truncated, 2001 characters total)"));

    EXPECT_EQ(topicPreview(std::nullopt), QString());
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    EXPECT_EQ(topicPreview(QStringLiteral("<b>") + flag.repeated(201) + QStringLiteral("</b>")), flag.repeated(200));
    EXPECT_EQ(topicPreview(QStringLiteral("<p>Read <i>chapter&nbsp;3</i></p>")), QStringLiteral("Read chapter 3"));
}

TEST(CourseMaterialRules, ACardNamesTheSyncsPhaseWithItsCount)
{
    struct Case
    {
        const char *status;
        const char *activity;
    };
    const Case syncs[] = {
        {"Starting sync...", "Starting"},
        {"Fetching modules...", "Modules"},
        {"Fetching announcements...", "Announcements"},
        {"Fetching all pages...", "Pages"},
        {"Fetching pages (3/12)...", "Pages 3/12"},
        {"Fetching front page...", "Pages"},
        {"Fetching file list...", "Files"},
        {"Downloading files (2/40)...", "Files 2/40"},
        {"Processing module items (0/150)...", "Module items 0/150"},
        {"Processing module items (17/150)...", "Module items 17/150"},
        {"Resolving linked files in Unit 3 Lecture Notes...", "Linked files"},
        {"Finalizing...", "Finishing"},
        {"Sync complete!", "Syncing"},
    };
    for (const Case &c : syncs)
        EXPECT_EQ(syncActivity(QString::fromUtf8(c.status)), QString::fromUtf8(c.activity)) << c.status;

    const Case ingestions[] = {
        {"Preparing deep ingestion…", "Indexing"},
        {"Fetching page 4/42...", "Indexing pages 4/42"},
        {"Processing file 2/61: Lecture 1.2 Notes.pdf", "Indexing files 2/61"},
        {"Building search index...", "Indexing"},
    };
    for (const Case &c : ingestions)
        EXPECT_EQ(ingestionActivity(QString::fromUtf8(c.status)), QString::fromUtf8(c.activity)) << c.status;
}
