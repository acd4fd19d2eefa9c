// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The plain-text renderings of synced items, the text-kind test of files, and the names under
// which the files folder keeps files that share a Canvas name.
#include "CourseContent/CourseContentViewModel.h"
#include "CourseContent/CourseRenderings.h"
#include "CourseContent/StoredFileIndex.h"

#include <gtest/gtest.h>

namespace {

// Builds a topic whose id and title never change, so each case differs only in the posted date and
// the message; either can be absent.
CanvasDiscussionTopic topic(std::optional<QString> postedAt, std::optional<QString> message)
{
    CanvasDiscussionTopic t;
    t.id = 7;
    t.title = QStringLiteral("Lab moved");
    t.postedAt = std::move(postedAt);
    t.message = std::move(message);
    return t;
}

// Gives the display name and the stored filename the same value; a test that needs them to differ
// overwrites displayName afterwards.
CanvasFile file(qint64 id, const QString &filename, std::optional<QString> updatedAt = std::nullopt)
{
    CanvasFile f;
    f.id = id;
    f.displayName = filename;
    f.filename = filename;
    f.updatedAt = std::move(updatedAt);
    return f;
}

TEST(CourseRenderings, AnnouncementsAndDiscussionsShowWhatIsThere)
{
    // HTML with an entity and inline tags: each rendering must drop the tags and turn the no-break
    // space into a plain one, giving "Room B204, Thursday".
    const QString message = QStringLiteral("<p>Room&nbsp;B204, <b>Thursday</b></p>");
    struct Case
    {
        CanvasDiscussionTopic topic;
        QString announcement;
        QString discussion;
    } cases[] = {
        {topic(QStringLiteral("2026-03-01T14:30:00Z"), message),
         QStringLiteral("Announcement: Lab moved\nPosted: 2026-03-01T14:30:00Z\n\nRoom B204, Thursday"),
         QStringLiteral("Discussion: Lab moved\n\nRoom B204, Thursday")},
        {topic(std::nullopt, std::nullopt), QStringLiteral("Announcement: Lab moved"), QStringLiteral("Discussion: Lab moved")},
        // An empty message is a message: its blank line stays.
        {topic(std::nullopt, QString()), QStringLiteral("Announcement: Lab moved\n\n"), QStringLiteral("Discussion: Lab moved\n\n")},
    };
    // The same topic goes through both renderings: the announcement adds a "Posted:" line when a
    // date exists, while the discussion never shows the date, even in the first case where one is
    // set.
    for (const Case &c : cases) {
        EXPECT_EQ(CourseRendering::announcement(c.topic), c.announcement);
        EXPECT_EQ(CourseRendering::discussion(c.topic), c.discussion);
    }
}

TEST(CourseRenderings, AssignmentLinesAndPoints)
{
    CanvasAssignment bare;
    bare.id = 1;
    bare.name = QStringLiteral("Essay");
    // With only a name set, the rendering is the heading line alone, with no empty fields.
    EXPECT_EQ(CourseRendering::assignment(bare), QStringLiteral("Assignment: Essay"));

    CanvasAssignment full = bare;
    full.dueAt = QStringLiteral("2026-03-02T23:59:59Z");
    full.pointsPossible = 10.0;
    full.submissionTypes = QList<QString>{QStringLiteral("online_upload"), QStringLiteral("online_text_entry")};
    full.description = QStringLiteral("<p>Write &quot;two&quot; pages.</p>");
    // Fields come in a fixed order: due date, points, submission types joined by ", ", then a
    // blank line and "Description:" with the tags stripped and &quot; decoded to a quote.
    EXPECT_EQ(CourseRendering::assignment(full),
              QStringLiteral("Assignment: Essay\nDue: 2026-03-02T23:59:59Z\nPoints: 10.0\n"
                             "Submission types: online_upload, online_text_entry\n\nDescription:\nWrite \"two\" pages."));

    // An empty list is present; an empty description is not.
    CanvasAssignment empty = bare;
    empty.submissionTypes = QList<QString>{};
    empty.description = QString();
    // The empty type list still prints its label with nothing after it, and the empty description
    // adds no "Description:" block.
    EXPECT_EQ(CourseRendering::assignment(empty), QStringLiteral("Assignment: Essay\nSubmission types: "));

    // Whole values keep one decimal place (10.0, 0.0); other values show their digits with no
    // trailing zeros, and 1/3 comes out to sixteen digits.
    const std::pair<double, const char *> points[] = {{10.0, "10.0"}, {2.5, "2.5"}, {0.0, "0.0"},
                                                      {0.1, "0.1"}, {100.25, "100.25"}, {1.0 / 3.0, "0.3333333333333333"}};
    for (const auto &[value, text] : points)
        EXPECT_EQ(CourseRendering::points(value), QString::fromLatin1(text)) << value;
}

TEST(CourseRenderings, PagesAndFiles)
{
    CanvasPage page;
    page.url = QStringLiteral("week-1");
    page.title = QStringLiteral("Week 1");
    page.body = QStringLiteral("<h2>Cells</h2><p>are small</p>");
    // The heading and paragraph become words separated by a space, so "<h2>Cells</h2><p>are
    // small</p>" renders as "Cells are small".
    EXPECT_EQ(CourseRendering::page(page), QStringLiteral("Page: Week 1\n\nCells are small"));
    EXPECT_EQ(CourseRendering::frontPage(page), QStringLiteral("Front Page: Week 1\n\nCells are small"));
    page.body = QString();
    // Unlike an assignment's empty description, an empty page body still leaves the blank line
    // after the heading.
    EXPECT_EQ(CourseRendering::frontPage(page), QStringLiteral("Front Page: Week 1\n\n"));

    CanvasFile image = file(5, QStringLiteral("cell.png"));
    image.displayName = QStringLiteral("Cell Diagram");
    // Placeholders use the display name, not the stored filename, and say "(unknown type)" while
    // no content type is set.
    EXPECT_EQ(CourseRendering::placeholderFile(image), QStringLiteral("File: Cell Diagram (unknown type)"));
    image.contentType = QStringLiteral("image/png");
    EXPECT_EQ(CourseRendering::placeholderFile(image), QStringLiteral("File: Cell Diagram (image/png)"));
    EXPECT_EQ(CourseRendering::tooLargeFile(image), QStringLiteral("File (too large to download): Cell Diagram"));
    EXPECT_EQ(CourseRendering::parsedFile(image, QStringLiteral("text")), QStringLiteral("File: Cell Diagram\n\ntext"));
    // The raw text is appended unchanged, with its leading space and trailing newline kept.
    EXPECT_EQ(CourseRendering::rawTextFile(image, QStringLiteral(" raw \n")), QStringLiteral("File: Cell Diagram\n\n raw \n"));

    // The slash becomes an underscore and ".txt" is appended, so the result is a single flat file
    // name.
    EXPECT_EQ(CourseRendering::textFileName(QStringLiteral("page_unit/1-intro")), QStringLiteral("page_unit_1-intro.txt"));
    EXPECT_EQ(CourseRendering::utf8Text(QByteArray("caf\xc3\xa9")), QStringLiteral("café"));
    EXPECT_FALSE(CourseRendering::utf8Text(QByteArray("caf\xe9")).has_value()); // Latin-1, not UTF-8
    // Empty bytes give no text at all, just as bytes that are not valid UTF-8 do.
    EXPECT_FALSE(CourseRendering::utf8Text(QByteArray()).has_value());
}

TEST(CourseRenderings, TextKindByContentTypeThenExtension)
{
    struct Case
    {
        std::optional<QString> contentType;
        const char *filename;
        bool textLike;
    } cases[] = {
        {QStringLiteral("text/plain"), "a.dat", true},
        {QStringLiteral("TEXT/PLAIN"), "a.dat", false}, // the type test is case-sensitive
        {QStringLiteral("TEXT/PLAIN"), "a.TXT", true},  // the extension is lower-cased
        {QStringLiteral("application/json; charset=utf-8"), "a.bin", true},
        {QStringLiteral("application/x-yaml"), "a", true},
        {QStringLiteral("application/pdf"), "a.pdf", false},
        {std::nullopt, "notes.md", true},
        {std::nullopt, "script.PY", true},
        {std::nullopt, "image.png", false},
        {std::nullopt, "Makefile", false},
        {std::nullopt, "notes.", false},
        {std::nullopt, ".profile", false},
        {std::nullopt, "folder.txt/readme", false},
        {std::nullopt, "main.r", true},
    };
    // The content type is tried first and compared case-sensitively; parameters after ";" do not
    // stop a match. When the type does not match, the extension of the last path part is
    // lower-cased and tried next. A name with no dot, a trailing dot or only a leading dot has no
    // extension, and ".txt" on a folder part does not count.
    for (const Case &c : cases)
        EXPECT_EQ(CourseContentViewModel::isTextLikeFile(c.contentType, QString::fromUtf8(c.filename)), c.textLike)
            << c.contentType.value_or(QStringLiteral("-")).toStdString() << " " << c.filename;
}

TEST(StoredFileIndex, FilesSharingANameAreStoredApart)
{
    StoredFileIndex index;
    const CanvasFile first = file(455, QStringLiteral("Lecture.pdf"), QStringLiteral("2026-01-01T00:00:00Z"));
    const CanvasFile second = file(456, QStringLiteral("Lecture.pdf"), QStringLiteral("2026-01-02T00:00:00Z"));
    // In an empty index, a file keeps its Canvas name.
    ASSERT_EQ(index.nameFor(first), QStringLiteral("Lecture.pdf"));
    index.record(QStringLiteral("Lecture.pdf"), first);
    // Once 455 holds "Lecture.pdf", file 456 with the same name gets its id inserted before the
    // extension.
    ASSERT_EQ(index.nameFor(second), QStringLiteral("Lecture (456).pdf"));
    index.record(QStringLiteral("Lecture (456).pdf"), second);
    // Each keeps its own name; neither stands for the other.
    EXPECT_EQ(index.nameFor(first), QStringLiteral("Lecture.pdf"));
    EXPECT_EQ(index.nameFor(second), QStringLiteral("Lecture (456).pdf"));
    EXPECT_TRUE(index.holdsCurrent(QStringLiteral("Lecture.pdf"), first));
    // The record under "Lecture.pdf" belongs to 455, so file 456 is not held there.
    EXPECT_FALSE(index.holdsCurrent(QStringLiteral("Lecture.pdf"), second));

    // A newer version is not current; the record survives a round trip.
    CanvasFile edited = first;
    edited.updatedAt = QStringLiteral("2026-02-01T00:00:00Z");
    // Same id and name but a later updatedAt: the stored copy no longer counts as current.
    EXPECT_FALSE(index.holdsCurrent(QStringLiteral("Lecture.pdf"), edited));
    const auto decoded = StoredFileIndex::decode(index.encode());
    ASSERT_TRUE(decoded.has_value());
    // Encoding and then decoding must give back exactly the same entries.
    EXPECT_EQ(decoded->entries(), index.entries());

    // Another size under the same date is another version too; a record without a size (an
    // older index) compares the date alone.
    CanvasFile resized = first;
    resized.size = 2048;
    index.record(QStringLiteral("Lecture.pdf"), resized);
    // The record now carries size 2048, so the same id, date and size map to its stored name; at
    // 4096 no name is current.
    EXPECT_EQ(index.currentName(resized), QStringLiteral("Lecture.pdf"));
    resized.size = 4096;
    EXPECT_FALSE(index.currentName(resized).has_value());
    // Re-recording 455 left the record of 456 under its own name untouched.
    EXPECT_TRUE(index.holdsCurrent(QStringLiteral("Lecture (456).pdf"), second));

    // The first file is gone from Canvas and a replacement with a new id takes its name.
    ASSERT_TRUE(index.forget(455).has_value());
    const CanvasFile replacement = file(999, QStringLiteral("Lecture.pdf"));
    EXPECT_EQ(index.nameFor(replacement), QStringLiteral("Lecture.pdf"));
    // record returns the entries it pushed out; here the name was free, so nothing is.
    EXPECT_TRUE(index.record(QStringLiteral("Lecture.pdf"), replacement).isEmpty());

    // A file renamed on Canvas leaves its old name; a file taking a held name displaces the holder.
    CanvasFile renamed = replacement;
    renamed.filename = QStringLiteral("Lecture 1.pdf");
    // nameFor gives the new name; recording 999 there returns its old "Lecture.pdf" entry as left
    // behind.
    const auto leftBehind = index.record(*index.nameFor(renamed), renamed);
    ASSERT_EQ(leftBehind.size(), 1);
    EXPECT_EQ(leftBehind[0].name, QStringLiteral("Lecture.pdf"));
    // otherHolder reports the current holder only when that holder's id differs from the one asked
    // about.
    EXPECT_EQ(index.otherHolder(QStringLiteral("Lecture 1.pdf"), 1000)->fileId, 999);
    EXPECT_FALSE(index.otherHolder(QStringLiteral("Lecture 1.pdf"), 999).has_value());
    const auto displaced = index.record(QStringLiteral("Lecture 1.pdf"), file(1000, QStringLiteral("Lecture 1.pdf")));
    ASSERT_EQ(displaced.size(), 1);
    // Recording id 1000 under a name held by 999 returns 999 as displaced.
    EXPECT_EQ(displaced[0].fileId, 999);
}

// A record that parses as JSON yet holds values of another kind than it is written with is as
// damaged as one cut short: read as mere gaps, they would have every file downloaded again.
TEST(StoredFileIndex, ARecordOfTheWrongShapeIsDamagedNotEmpty)
{
    struct Case
    {
        const char *label;
        const char *entry;
        bool reads;
    } cases[] = {
        {"as written", R"({"id": 7, "updated_at": "2026-01-01T00:00:00Z", "size": 12, "display_name": "A b.pdf"})", true},
        {"before sizes and names were kept", R"({"id": 7, "updated_at": "2026-01-01T00:00:00Z"})", true},
        {"updated_at as a number", R"({"id": 7, "updated_at": 1767225600, "size": 12})", false},
        {"updated_at null", R"({"id": 7, "updated_at": null})", false},
        {"size as text", R"({"id": 7, "updated_at": "2026-01-01T00:00:00Z", "size": "12"})", false},
        {"size a fraction", R"({"id": 7, "updated_at": "2026-01-01T00:00:00Z", "size": 12.5})", false},
        {"display_name as a number", R"({"id": 7, "updated_at": "2026-01-01T00:00:00Z", "display_name": 3})", false},
        {"id as text", R"({"id": "7", "updated_at": "2026-01-01T00:00:00Z"})", false},
        {"an entry that is a list", R"([7, "2026-01-01T00:00:00Z"])", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Each entry is wrapped as the only value of a one-key object under the stored name
        // "A+b.pdf".
        const QByteArray bytes = QByteArrayLiteral(R"({"A+b.pdf": )") + c.entry + QByteArrayLiteral("}");
        const StoredFileIndex::Reading reading = StoredFileIndex::decodeWhatReads(bytes);
        // decodeWhatReads returns both a problem and an index of what did read. An entry of the
        // wrong kind must give a problem and no entries, and decode must reject the same bytes
        // outright. An entry without size and display_name still reads.
        EXPECT_EQ(!reading.problem.has_value(), c.reads) << reading.problem.value_or(QString()).toStdString();
        EXPECT_EQ(reading.index.entries().size(), c.reads ? 1 : 0);
        EXPECT_EQ(StoredFileIndex::decode(bytes).has_value(), c.reads);
    }
    // The name Canvas shows a file by is kept beside its stored name.
    const auto named = StoredFileIndex::decode(R"({"A+b.pdf": {"id": 7, "display_name": "A b.pdf"}})");
    // This entry has no updated_at at all and still decodes, because a missing key is not a value
    // of the wrong kind.
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->displayNameOf(QStringLiteral("A+b.pdf")), QStringLiteral("A b.pdf"));
}

TEST(StoredFileIndex, NamesFromCanvas)
{
    struct Case
    {
        QString filename;
        std::optional<QString> stored;
    } cases[] = {
        {QStringLiteral("a/b.pdf"), QStringLiteral("a_b.pdf")},
        {QStringLiteral("Notes"), QStringLiteral("Notes")},
        {QStringLiteral("..."), QStringLiteral("...")},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("."), std::nullopt},
        {QStringLiteral(".."), std::nullopt},
    };
    const StoredFileIndex empty;
    // A slash becomes an underscore and "..." is kept as it is, but "", "." and ".." yield no
    // stored name.
    for (const Case &c : cases)
        EXPECT_EQ(empty.nameFor(file(1, c.filename)), c.stored) << c.filename.toStdString();

    // The id goes before the last extension only: "archive.tar.gz" keeps ".tar" in the stem. A
    // name with no extension, or one that starts with a dot, gets the id at the end.
    EXPECT_EQ(StoredFileIndex::alternativeName(QStringLiteral("Lecture.pdf"), 456), QStringLiteral("Lecture (456).pdf"));
    EXPECT_EQ(StoredFileIndex::alternativeName(QStringLiteral("archive.tar.gz"), 7), QStringLiteral("archive.tar (7).gz"));
    EXPECT_EQ(StoredFileIndex::alternativeName(QStringLiteral("Makefile"), 7), QStringLiteral("Makefile (7)"));
    EXPECT_EQ(StoredFileIndex::alternativeName(QStringLiteral(".profile"), 7), QStringLiteral(".profile (7)"));

    // A name Canvas sends decomposed one time and precomposed the next is the same stored name.
    StoredFileIndex index;
    const CanvasFile decomposed = file(5, QStringLiteral("Cafe\u0301.txt"), QStringLiteral("2026-01-01T00:00:00Z"));
    index.record(*index.nameFor(decomposed), decomposed);
    const CanvasFile precomposed = file(5, QStringLiteral("Caf\u00e9.txt"), QStringLiteral("2026-01-01T00:00:00Z"));
    // The decomposed spelling was stored first, so the precomposed spelling of the same id maps
    // back to it and counts as current. A different id under the precomposed spelling still gets
    // its own alternative name.
    ASSERT_EQ(index.nameFor(precomposed), QStringLiteral("Cafe\u0301.txt"));
    EXPECT_TRUE(index.holdsCurrent(QStringLiteral("Caf\u00e9.txt"), precomposed));
    // Another file with that name in the other form does not take it.
    EXPECT_EQ(index.nameFor(file(6, QStringLiteral("Caf\u00e9.txt"))), QStringLiteral("Caf\u00e9 (6).txt"));
}

} // namespace
