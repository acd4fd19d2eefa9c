// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasAssignment.h"
#include "Tutor/Session/ContextManager.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using T = ContextSource::SourceType;

// One listed source as the tests compare it: its id is left out, because every rebuild gives new
// ids, so equal lists compare equal.
struct Entry
{
    T type;
    QString title;
    std::optional<QString> detail;
    friend bool operator==(const Entry &, const Entry &) = default;
    // Lets gtest print a mismatched entry as type, quoted title and detail, with "-" for a missing
    // detail.
    friend void PrintTo(const Entry &e, std::ostream *os)
    {
        *os << ContextSourceTypes::textForm(e.type).toStdString() << " '" << e.title.toStdString() << "' "
            << e.detail.value_or(QStringLiteral("-")).toStdString();
    }
};

// Copies the manager's sources in their listed order, so a test also checks the order.
std::vector<Entry> entries(const ContextManager &manager)
{
    std::vector<Entry> out;
    for (const auto &source : manager.loadedSources())
        out.push_back({source.type, source.title, source.detail});
    return out;
}

// A text of exactly n characters, for sizes near the thresholds.
QString chars(qsizetype n)
{
    return QString(n, QLatin1Char('x'));
}

} // namespace

// In the file case, the "[File Content]\n" marker counts toward the size: 15 + 2485 = 2500
// characters reads "2k chars", and 15 + 1 reads "16 chars".
TEST(ContextManager, BuildsTheListFromMarkersAndKeywords)
{
    CanvasAssignment essay;
    essay.name = QStringLiteral("Essay 1");
    // 55 characters, carrying both a HIGH and a lowercase medium relevance marker.
    const QString relevant = QStringLiteral("--- [1] [HIGH RELEVANCE] Notes:\n[medium relevance] more");
    const struct
    {
        const char *name;
        bool withAssignment;
        QString page, title, course, links;
        std::vector<Entry> expected;
    } cases[] = {
        {"nothing", false, {}, {}, {}, {}, {}},
        {"100 chars is chrome", false, chars(100), {}, {}, {}, {}},
        {"101 chars", false, chars(101), {}, {}, {}, {{T::file, QStringLiteral("Page Content"), QStringLiteral("101 chars")}}},
        {"file under empty title", false, QStringLiteral("[File Content]\n") + chars(2485), {}, {}, {},
         {{T::file, QStringLiteral("Loaded File"), QStringLiteral("2k chars")}}},
        {"short file with title", false, QStringLiteral("[File Content]\nx"), QStringLiteral("Notes.pdf"), {}, {},
         {{T::file, QStringLiteral("Notes.pdf"), QStringLiteral("16 chars")}}},
        {"first keyword group wins", false, {}, {},
         QStringLiteral("LECTURE on the reading\nSyllabus discussion\nchapter 2\nslide 4\nlecture 5\n"),
         {},
         {{T::lectureSlides, QStringLiteral("Lecture Materials"), QStringLiteral("3 relevant sections")},
          {T::reading, QStringLiteral("Course Readings"), QStringLiteral("1 relevant sections")},
          {T::syllabus, QStringLiteral("Course Syllabus"), std::nullopt}}},
        {"relevance joins a short list", true, {}, {}, relevant, {},
         {{T::assignment, QStringLiteral("Assignment Instructions"), QStringLiteral("Essay 1")},
          {T::reading, QStringLiteral("Course Materials"), QStringLiteral("55 chars")}}},
        {"relevance stays out of a full list", true, chars(200), QStringLiteral("Page"),
         relevant + QStringLiteral("\nLecture 1"), {},
         {{T::assignment, QStringLiteral("Assignment Instructions"), QStringLiteral("Essay 1")},
          {T::file, QStringLiteral("Page"), QStringLiteral("200 chars")},
          {T::lectureSlides, QStringLiteral("Lecture Materials"), QStringLiteral("1 relevant sections")}}},
        {"two linked pages", false, {}, {}, {},
         QStringLiteral("--- Content from: A (https://a) ---\na\n\n--- Content from: B (https://b) ---\nb"),
         {{T::file, QStringLiteral("Linked Pages"), QStringLiteral("2 pages loaded")}}},
        {"linked text without marker", false, {}, {}, {}, QStringLiteral("some text"), {}},
    };
    // Each case uses a fresh manager, so no sources carry over from an earlier case.
    for (const auto &c : cases) {
        ContextManager manager;
        QSignalSpy changed(&manager, &ContextManager::loadedSourcesChanged);
        // Page text up to 100 characters adds no entry. In the keyword case, each course line
        // counts toward the first group it matches: "LECTURE on the reading" counts as lecture,
        // not reading, giving 3 lecture sections and 1 reading. The syllabus entry has no detail.
        manager.rebuildSources(c.withAssignment ? &essay : nullptr, c.page, c.title, c.course, c.links);
        EXPECT_EQ(entries(manager), c.expected) << c.name;
        // The signal fires once per rebuild, even when the list comes out empty.
        EXPECT_EQ(changed.size(), 1) << c.name;
    }
}

TEST(ContextManager, SizeTextAndFreshIdsOnEveryRebuild)
{
    // Up to 1000 the exact count is shown; above that, whole thousands rounded down, so 1999 reads
    // "1k".
    EXPECT_EQ(ContextManager::sizeText(1000), QStringLiteral("1000 chars"));
    EXPECT_EQ(ContextManager::sizeText(1001), QStringLiteral("1k chars"));
    EXPECT_EQ(ContextManager::sizeText(1999), QStringLiteral("1k chars"));
    EXPECT_EQ(ContextManager::sizeText(2000), QStringLiteral("2k chars"));

    ContextManager manager;
    manager.rebuildSources(nullptr, chars(500), QStringLiteral("P"), {}, {});
    // Same inputs, yet the rebuilt source has a new id.
    const QUuid first = manager.loadedSources().front().id;
    manager.rebuildSources(nullptr, chars(500), QStringLiteral("P"), {}, {});
    EXPECT_NE(manager.loadedSources().front().id, first);
    // Only the exact enum name parses; "Lecture" gives no type.
    EXPECT_EQ(ContextSourceTypes::fromText(u"lectureSlides"), T::lectureSlides);
    EXPECT_EQ(ContextSourceTypes::fromText(u"Lecture"), std::nullopt);
}
