// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StudyTools/MaterialCatalogue.h"
#include "StudyTools/MaterialRows.h"
#include "StudyToolsFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using Type = StudyMaterialItem::MaterialType;
using MaterialCatalogue::LinkedDocument;

namespace {

const QString block = QStringLiteral(
    "Intro text\n\n═══ LINKED DOCUMENTS (2 files) ═══\n\n──── Slides 1 [PDF] ────\nCell theory\n\n"
    "──── Reading [DOCX] ────\nMitosis");

const StudyMaterialItem *byId(const QList<StudyMaterialItem> &materials, const QString &id)
{
    for (const StudyMaterialItem &item : materials) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

QStringList ids(const QList<StudyMaterialItem> &materials)
{
    QStringList result;
    for (const StudyMaterialItem &item : materials)
        result.append(item.id);
    return result;
}

} // namespace

TEST(StripHTML, DecodesEntitiesOnceWithAmpersandLast)
{
    const struct
    {
        QString html;
        QString text;
    } cases[] = {
        {QStringLiteral("<p>Hello&nbsp;<b>world</b></p>"), QStringLiteral("Hello world")},
        {QStringLiteral("a &lt; b &amp;&amp; c &gt; d"), QStringLiteral("a < b && c > d")},
        // An escaped entity in the source stays an entity, it is not decoded twice.
        {QStringLiteral("write &amp;lt;br&amp;gt; for a break"), QStringLiteral("write &lt;br&gt; for a break")},
        {QStringLiteral("&quot;x&quot; and &#39;y&#39;"), QStringLiteral("\"x\" and 'y'")},
        {QStringLiteral("  line\n\n\tbreaks\u2003and\u00a0spaces  "), QStringLiteral("line breaks and spaces")},
        {QStringLiteral("<br/><div></div>"), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MaterialCatalogue::stripHTML(c.html), c.text) << c.html.toStdString();
}

TEST(SplitLinkedDocuments, ReadsTheBlockTheResolverAppends)
{
    const struct
    {
        const char *name;
        std::optional<QString> text;
        QList<LinkedDocument> documents;
    } cases[] = {
        {"none", std::nullopt, {}},
        {"no block", QStringLiteral("Just a page"), {}},
        {"two documents", block,
         {{QStringLiteral("Slides 1 [PDF]"), QStringLiteral("Cell theory")},
          {QStringLiteral("Reading [DOCX]"), QStringLiteral("Mitosis")}}},
        {"empty document dropped",
         QStringLiteral("x ═══ LINKED DOCUMENTS (2 files) ═══\n──── A [PDF] ────\n   \n──── B [TXT] ────\nbee"),
         {{QStringLiteral("B [TXT]"), QStringLiteral("bee")}}},
        {"only empty documents", QStringLiteral("x ═══ LINKED DOCUMENTS ═══\n──── A [PDF] ────\n\n"), {}},
        {"marker without headers", QStringLiteral("x ═══ LINKED DOCUMENTS ═══\nloose text"), {}},
        {"header does not span lines", QStringLiteral("═══ LINKED DOCUMENTS\n──── A\nB [PDF] ────\nt"), {}},
        {"second marker ends the block",
         QStringLiteral("═══ LINKED DOCUMENTS\n──── A [PDF] ────\none\n═══ LINKED DOCUMENTS\n──── B [PDF] ────\ntwo"),
         {{QStringLiteral("A [PDF]"), QStringLiteral("one")}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MaterialCatalogue::splitLinkedDocuments(c.text), c.documents) << c.name;
}

class MaterialCatalogueTest : public ::testing::Test
{
protected:
    QList<StudyMaterialItem> load(const QString &courseName = QStringLiteral("Biology"))
    {
        return MaterialCatalogue::load(cache.storage(), cache.courseId(), courseName);
    }

    TestEnvironment env;
    CourseCacheFixture cache{42};
};

TEST_F(MaterialCatalogueTest, EmptyCacheGivesNothing)
{
    EXPECT_TRUE(load().isEmpty());
}

TEST_F(MaterialCatalogueTest, KindsComeInCatalogueOrderWithTheirIdsAndFallbacks)
{
    cache.page(QStringLiteral("week/1"), QStringLiteral("Week 1"), QStringLiteral("<p>HTML body</p>"),
               QStringLiteral("https://school/pages/week-1"));
    cache.text(QStringLiteral("page_week/1"), QStringLiteral("Rendered week 1"));
    cache.text(QStringLiteral("syllabus"), QStringLiteral("Syllabus text"));
    cache.courseFile(QStringLiteral("announcements.json"),
                     nlohmann::json::array({{{"id", 5}, {"title", "Welcome"}, {"message", "<b>Hi</b> all"}, {"posted_at", "2026-01-10T09:00:00Z"}},
                                            {{"id", 6}, {"title", "Empty"}}}));
    cache.courseFile(QStringLiteral("discussions.json"),
                     nlohmann::json::array({{{"id", 7}, {"title", "Debate"}, {"message", "m"}}}));
    cache.text(QStringLiteral("discussion_7"), QStringLiteral("Rendered debate"));
    cache.courseFile(QStringLiteral("assignments.json"),
                     nlohmann::json::array({{{"id", 9}, {"name", "Lab"}, {"description", "<p>Do &amp; tell</p>"}, {"course_id", 42}},
                                            {{"id", 10}, {"name", "Quiz"}, {"course_id", 42}}}));
    cache.text(QStringLiteral("assignment_9"), QString()); // empty: falls back to name + description
    cache.downloaded(QStringLiteral("notes.pdf"));
    cache.courseFile(QStringLiteral("modules.json"),
                     nlohmann::json::array({{{"id", 1}, {"name", "M"}, {"items", nlohmann::json::array({
                         {{"id", 100}, {"module_id", 1}, {"title", "Week 1 again"}, {"type", "Page"}, {"page_url", "week/1"}},
                         {{"id", 101}, {"module_id", 1}, {"title", "Heading"}, {"type", "SubHeader"}},
                         {{"id", 102}, {"module_id", 1}, {"title", "Handout"}, {"type", "File"}, {"content_id", 77}},
                         {{"id", 102}, {"module_id", 1}, {"title", "Handout twice"}, {"type", "File"}, {"content_id", 77}},
                         {{"id", 103}, {"module_id", 1}, {"title", "Link"}, {"type", "ExternalUrl"}},
                     })}}}));
    cache.text(QStringLiteral("file_77"), QStringLiteral("File: handout.pdf\n\nHandout text"));

    const QList<StudyMaterialItem> materials = load();
    EXPECT_EQ(ids(materials), (QStringList{"page_week/1", "syllabus_42", "announcement_5", "announcement_6", "discussion_7",
                                           "assignment_9", "assignment_10", "file_notes.pdf", "module_item_102",
                                           "module_item_103"}));
    EXPECT_EQ(materials[0].content, QStringLiteral("Rendered week 1"));
    EXPECT_EQ(materials[0].htmlUrl, QStringLiteral("https://school/pages/week-1"));
    EXPECT_EQ(materials[1].title, QStringLiteral("Course Syllabus"));
    EXPECT_EQ(materials[2].content, QStringLiteral("Hi all"));
    EXPECT_EQ(materials[3].content, std::nullopt);
    EXPECT_EQ(materials[4].content, QStringLiteral("Rendered debate"));
    EXPECT_EQ(materials[5].content, QStringLiteral("Lab\n\nDo & tell"));
    EXPECT_EQ(materials[6].content, QStringLiteral("Quiz"));
    EXPECT_EQ(materials[7].content, std::nullopt);
    EXPECT_EQ(materials[8].content, QStringLiteral("File: handout.pdf\n\nHandout text"));
    EXPECT_EQ(materials[8].type, Type::moduleItem);
    EXPECT_EQ(materials[9].content, std::nullopt);
    for (const StudyMaterialItem &item : materials) {
        EXPECT_EQ(item.courseId, 42);
        EXPECT_EQ(item.courseName, QStringLiteral("Biology"));
    }
}

TEST_F(MaterialCatalogueTest, PageTextFallbacksAndLinkedDocuments)
{
    cache.page(QStringLiteral("empty-rendering"), QStringLiteral("Empty"), QStringLiteral("<p>body</p>"));
    cache.text(QStringLiteral("page_empty-rendering"), QString());
    cache.page(QStringLiteral("no-text"), QStringLiteral("Nothing"), std::nullopt);
    cache.page(QStringLiteral("linked"), QStringLiteral("Linked"), QStringLiteral("<p>x</p>"));
    cache.text(QStringLiteral("page_linked"), block);
    cache.page(QStringLiteral("only-block"), QStringLiteral("Only block"), std::nullopt);
    cache.text(QStringLiteral("page_only-block"), QStringLiteral("═══ LINKED DOCUMENTS ═══\n──── A [PDF] ────\naa"));
    cache.writeBytes(cache.storage().pagesDirectory(42) + QStringLiteral("/broken.json"), "{not json");
    cache.writeBytes(cache.storage().pagesDirectory(42) + QStringLiteral("/upper.JSON"),
                     R"({"url":"upper","title":"Upper"})");

    const QList<StudyMaterialItem> materials = load();
    ASSERT_EQ(materials.size(), 7) << ids(materials).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(byId(materials, QStringLiteral("page_empty-rendering"))->content, QString());
    EXPECT_EQ(byId(materials, QStringLiteral("page_no-text"))->content, std::nullopt);
    EXPECT_EQ(byId(materials, QStringLiteral("page_linked"))->content, QStringLiteral("Intro text"));
    const StudyMaterialItem *slides = byId(materials, QStringLiteral("linked_linked_0"));
    ASSERT_NE(slides, nullptr);
    EXPECT_EQ(slides->title, QStringLiteral("Slides 1 [PDF]"));
    EXPECT_EQ(slides->type, Type::file);
    EXPECT_EQ(byId(materials, QStringLiteral("linked_linked_1"))->content, QStringLiteral("Mitosis"));
    EXPECT_EQ(byId(materials, QStringLiteral("page_only-block"))->content, std::nullopt);
    EXPECT_NE(byId(materials, QStringLiteral("linked_only-block_0")), nullptr);

    // Each page is directly followed by its documents.
    const qsizetype page = ids(materials).indexOf(QStringLiteral("page_linked"));
    EXPECT_EQ(materials[page + 1].id, QStringLiteral("linked_linked_0"));
    EXPECT_EQ(materials[page + 2].id, QStringLiteral("linked_linked_1"));
}

TEST_F(MaterialCatalogueTest, SyllabusFromItsRenderingOrFromTheHtmlCopy)
{
    cache.courseFileBytes(QStringLiteral("syllabus.html"), "<h1>Policies</h1> <p>Be kind</p>");
    EXPECT_EQ(load().value(0).content, QStringLiteral("Policies Be kind"));

    cache.text(QStringLiteral("syllabus"), QString()); // an empty rendering means no syllabus
    EXPECT_TRUE(load().isEmpty());

    cache.writeBytes(cache.storage().textDirectory(42) + QStringLiteral("/syllabus.txt"), QByteArray("\xff\xfe bad"));
    EXPECT_EQ(load().value(0).content, QStringLiteral("Policies Be kind")); // not UTF-8: unreadable
}

TEST_F(MaterialCatalogueTest, UndecodableListDropsItsWholeKind)
{
    cache.courseFileBytes(QStringLiteral("announcements.json"), "[{\"id\": 1, \"title\": \"A\"}, {\"id\": \"x\"}]");
    cache.courseFile(QStringLiteral("discussions.json"), nlohmann::json::array({{{"id", 2}, {"title", "D"}}}));
    EXPECT_EQ(ids(load()), QStringList{QStringLiteral("discussion_2")});
}

TEST_F(MaterialCatalogueTest, DownloadedFileTextComesFromItsRecordedFileId)
{
    cache.downloaded(QStringLiteral("Lecture1.pdf"));
    cache.downloaded(QStringLiteral("Lecture10.pdf"));
    cache.downloaded(QStringLiteral("Slides (final).pdf"));
    cache.downloaded(QStringLiteral(".hidden"));
    cache.downloaded(QStringLiteral("scan.pdf"));
    cache.downloaded(QStringLiteral("orphan.pdf"));
    cache.recordFile(QStringLiteral("Lecture1.pdf"), 11);
    cache.recordFile(QStringLiteral("Lecture10.pdf"), 110);
    cache.recordFile(QStringLiteral("Slides (final).pdf"), 12);
    cache.recordFile(QStringLiteral("scan.pdf"), 13);
    cache.text(QStringLiteral("file_110"), QStringLiteral("File: Lecture10.pdf\n\nTen"));
    cache.text(QStringLiteral("file_11"), QStringLiteral("File: Lecture1.pdf\n\nOne"));
    // The rendering's header carries Canvas's display name, which differs from the stored name.
    cache.text(QStringLiteral("file_12"), QStringLiteral("File: Week 2 slides.pdf\n\nSlides"));
    // A placeholder: a header and nothing else is no text.
    cache.text(QStringLiteral("file_13"), QStringLiteral("File: scan.pdf (application/pdf)\n\n"));
    // No record for this one: only a whole first line matches.
    cache.text(QStringLiteral("file_99"), QStringLiteral("File: orphan.pdf.bak\n\nWrong file"));
    cache.text(QStringLiteral("file_98"), QStringLiteral("File: orphan.pdf\n\nOrphan text"));

    const QList<StudyMaterialItem> materials = load();
    EXPECT_EQ(byId(materials, QStringLiteral("file_Lecture1.pdf"))->content, QStringLiteral("File: Lecture1.pdf\n\nOne"));
    EXPECT_EQ(byId(materials, QStringLiteral("file_Lecture10.pdf"))->content, QStringLiteral("File: Lecture10.pdf\n\nTen"));
    EXPECT_EQ(byId(materials, QStringLiteral("file_Slides (final).pdf"))->content,
              QStringLiteral("File: Week 2 slides.pdf\n\nSlides"));
    EXPECT_EQ(byId(materials, QStringLiteral("file_scan.pdf"))->content, std::nullopt);
    EXPECT_EQ(byId(materials, QStringLiteral("file_orphan.pdf"))->content, QStringLiteral("File: orphan.pdf\n\nOrphan text"));
    ASSERT_NE(byId(materials, QStringLiteral("file_.hidden")), nullptr);
    EXPECT_EQ(byId(materials, QStringLiteral("file_.hidden"))->content, std::nullopt);
}

TEST_F(MaterialCatalogueTest, DownloadedFileNamesMatchInFormCAndHeadersNeedText)
{
    // Stored with a decomposed accent, recorded composed: the same name.
    cache.downloaded(QStringLiteral("Re\u0301sume\u0301.pdf"));
    cache.recordFile(QStringLiteral("R\u00e9sum\u00e9.pdf"), 21);
    cache.text(QStringLiteral("file_21"), QStringLiteral("File: R\u00e9sum\u00e9.pdf\n\nCV"));
    // Unrecorded: of two renderings under its header, the one with text.
    cache.downloaded(QStringLiteral("b.pdf"));
    cache.text(QStringLiteral("file_31"), QStringLiteral("File: b.pdf\n\n"));
    cache.text(QStringLiteral("file_32"), QStringLiteral("File: b.pdf\n\nBee"));
    cache.text(QStringLiteral("file_33"), QStringLiteral("File: b.pdf"));

    const QList<StudyMaterialItem> materials = load();
    ASSERT_NE(byId(materials, QStringLiteral("file_Re\u0301sume\u0301.pdf")), nullptr);
    EXPECT_EQ(byId(materials, QStringLiteral("file_Re\u0301sume\u0301.pdf"))->content,
              QStringLiteral("File: R\u00e9sum\u00e9.pdf\n\nCV"));
    ASSERT_NE(byId(materials, QStringLiteral("file_b.pdf")), nullptr);
    EXPECT_EQ(byId(materials, QStringLiteral("file_b.pdf"))->content, QStringLiteral("File: b.pdf\n\nBee"));
}

TEST_F(MaterialCatalogueTest, EachKindListsTheNewestFirstWhateverOrderTheCacheHolds)
{
    const auto pageFile = [&](const char *file, const char *url, const char *title, const char *updated) {
        nlohmann::json page{{"url", url}, {"title", title}, {"body", "<p>b</p>"}};
        if (updated)
            page["updated_at"] = updated;
        cache.writeBytes(cache.storage().pagesDirectory(42) + QLatin1Char('/') + QLatin1String(file),
                         QByteArray::fromStdString(page.dump()));
    };
    pageFile("old.json", "old", "Old", "2026-01-05T10:00:00Z");
    pageFile("undated-b.json", "undated-b", "b undated", nullptr);
    pageFile("new.json", "new", "New", "2026-03-01T10:00:00Z");
    pageFile("undated-a.json", "undated-a", "A undated", nullptr);
    cache.courseFile(QStringLiteral("announcements.json"),
                     nlohmann::json::array({{{"id", 1}, {"title", "Sept"}, {"posted_at", "2026-09-01T08:00:00Z"}},
                                            {{"id", 2}, {"title", "Undated"}},
                                            {{"id", 3}, {"title", "Dec"}, {"posted_at", "2026-12-01T08:00:00Z"}},
                                            {{"id", 4}, {"title", "Oct"}, {"posted_at", "2026-10-01T08:00:00-04:00"}}}));
    cache.courseFile(QStringLiteral("assignments.json"),
                     nlohmann::json::array({{{"id", 20}, {"name", "Lab 1"}, {"due_at", "2026-02-01T23:59:00Z"}, {"course_id", 42}},
                                            {{"id", 21}, {"name", "Essay"}, {"course_id", 42}},
                                            {{"id", 22}, {"name", "Lab 2"}, {"due_at", "2026-04-01T23:59:00Z"}, {"course_id", 42}},
                                            {{"id", 23}, {"name", "Lab 3"}, {"due_at", "not a date"}, {"course_id", 42}}}));
    for (const char *name : {"a.pdf", "b.pdf", "c.pdf", "unrecorded.pdf"})
        cache.downloaded(QLatin1String(name));
    cache.recordFile(QStringLiteral("a.pdf"), 1, QStringLiteral("2026-01-01T00:00:00Z"));
    cache.recordFile(QStringLiteral("b.pdf"), 2, QStringLiteral("2026-05-01T00:00:00Z"));
    cache.recordFile(QStringLiteral("c.pdf"), 3, QStringLiteral("2026-03-01T00:00:00Z"));
    cache.courseFile(QStringLiteral("modules.json"),
                     nlohmann::json::array({{{"id", 1}, {"name", "M"}, {"items", nlohmann::json::array({
                         {{"id", 302}, {"module_id", 1}, {"title", "Zeta"}, {"type", "ExternalUrl"}},
                         {{"id", 301}, {"module_id", 1}, {"title", "Alpha"}, {"type", "ExternalUrl"}},
                     })}}}));

    // Undated after the dated, in title order; an unreadable date counts as none; an offset
    // date compares by its instant; module items keep the module's order.
    EXPECT_EQ(ids(load()),
              (QStringList{"page_new", "page_old", "page_undated-a", "page_undated-b", "announcement_3", "announcement_4",
                           "announcement_1", "announcement_2", "assignment_22", "assignment_20", "assignment_21",
                           "assignment_23", "file_b.pdf", "file_c.pdf", "file_a.pdf", "file_unrecorded.pdf",
                           "module_item_302", "module_item_301"}));
}

TEST_F(MaterialCatalogueTest, ARecordTheCacheHoldsTwiceIsListedOnce)
{
    // Canvas pages listings that shift while paged repeat records; a page can be stored under two
    // file names.
    cache.page(QStringLiteral("intro"), QStringLiteral("Intro"), QStringLiteral("<p>i</p>"));
    cache.writeBytes(cache.storage().pagesDirectory(42) + QStringLiteral("/intro copy.json"),
                     R"({"url":"intro","title":"Intro","body":"<p>i</p>"})");
    const nlohmann::json topic{{"id", 5}, {"title", "Welcome"}, {"message", "hi"}};
    cache.courseFile(QStringLiteral("announcements.json"), nlohmann::json::array({topic, topic}));
    cache.courseFile(QStringLiteral("discussions.json"), nlohmann::json::array({{{"id", 6}, {"title", "D"}}, {{"id", 6}, {"title", "D"}}}));
    const nlohmann::json lab{{"id", 9}, {"name", "Lab"}, {"course_id", 42}};
    cache.courseFile(QStringLiteral("assignments.json"), nlohmann::json::array({lab, lab}));

    const QList<StudyMaterialItem> materials = load();
    EXPECT_EQ(ids(materials), (QStringList{"page_intro", "announcement_5", "discussion_6", "assignment_9"}));
    const MaterialRows::Grouping grouping = MaterialRows::group(materials);
    QStringList rowIds;
    for (const FlatListRow &row : grouping.rows)
        rowIds.append(row.identity());
    EXPECT_EQ(rowIds.removeDuplicates(), 0) << rowIds.join(QLatin1Char(' ')).toStdString();
}

TEST_F(MaterialCatalogueTest, ModuleItemsReadTheTextOfWhatTheyPointAt)
{
    // Assignment 9 is in the catalogue; assignment 40 and discussion 41 only have renderings
    // (their lists were not synced). File 40 shares a number with assignment 40 and must not lend
    // it its text.
    cache.courseFile(QStringLiteral("assignments.json"),
                     nlohmann::json::array({{{"id", 9}, {"name", "Lab"}, {"description", "<p>Measure the cells</p>"}, {"course_id", 42}}}));
    cache.text(QStringLiteral("assignment_40"), QStringLiteral("Assignment: Essay\n\nDescription:\nArgue a case"));
    cache.text(QStringLiteral("discussion_41"), QStringLiteral("Discussion: Debate\n\nTake a side"));
    cache.text(QStringLiteral("file_40"), QStringLiteral("File: unrelated.pdf\n\nWrong text"));
    cache.text(QStringLiteral("file_77"), QStringLiteral("File: handout.pdf\n\nHandout"));
    cache.courseFile(QStringLiteral("modules.json"),
                     nlohmann::json::array({{{"id", 1}, {"name", "M"}, {"items", nlohmann::json::array({
                         {{"id", 200}, {"module_id", 1}, {"title", "Lab"}, {"type", "Assignment"}, {"content_id", 9}},
                         {{"id", 201}, {"module_id", 1}, {"title", "Essay"}, {"type", "Assignment"}, {"content_id", 40}},
                         {{"id", 202}, {"module_id", 1}, {"title", "Debate"}, {"type", "Discussion"}, {"content_id", 41}},
                         {{"id", 203}, {"module_id", 1}, {"title", "Handout"}, {"type", "File"}, {"content_id", 77}},
                         {{"id", 204}, {"module_id", 1}, {"title", "Quiz 1"}, {"type", "Quiz"}, {"content_id", 77}},
                     })}}}));

    const QList<StudyMaterialItem> materials = load();
    EXPECT_EQ(ids(materials), (QStringList{"assignment_9", "module_item_201", "module_item_202", "module_item_203",
                                           "module_item_204"}));
    const struct
    {
        const char *id;
        std::optional<QString> content;
    } cases[] = {
        {"assignment_9", QStringLiteral("Lab\n\nMeasure the cells")},
        {"module_item_201", QStringLiteral("Assignment: Essay\n\nDescription:\nArgue a case")},
        {"module_item_202", QStringLiteral("Discussion: Debate\n\nTake a side")},
        {"module_item_203", QStringLiteral("File: handout.pdf\n\nHandout")},
        {"module_item_204", std::nullopt},
    };
    for (const auto &c : cases) {
        const StudyMaterialItem *item = byId(materials, QLatin1String(c.id));
        ASSERT_NE(item, nullptr) << c.id;
        EXPECT_EQ(item->content, c.content) << c.id;
    }
}

TEST(MaterialRows, GroupsByTypeInDeclarationOrder)
{
    const auto item = [](QString id, Type type) {
        return StudyMaterialItem{id, id, type, 1, QStringLiteral("C"), QStringLiteral("t"), std::nullopt};
    };
    const QList<StudyMaterialItem> materials{item("f1", Type::file), item("p1", Type::page), item("s", Type::syllabus),
                                             item("p2", Type::page)};
    const MaterialRows::Grouping grouping = MaterialRows::group(materials);

    QStringList rowIds;
    for (const FlatListRow &row : grouping.rows)
        rowIds.append(row.identity());
    EXPECT_EQ(rowIds, (QStringList{"header_Page", "p1", "p2", "header_File", "f1", "header_Syllabus", "s"}));
    EXPECT_EQ(grouping.rows[0].count, 2);
    EXPECT_EQ(grouping.rows[0].icon, QStringLiteral("doc.text"));
    EXPECT_EQ(grouping.rows[3].icon, QStringLiteral("paperclip"));
    ASSERT_EQ(grouping.groups.size(), 3);
    EXPECT_EQ(grouping.groups[2].icon, QStringLiteral("doc.plaintext"));
}
