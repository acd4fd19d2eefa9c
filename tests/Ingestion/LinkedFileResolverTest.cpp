// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "IngestionEngineTestSupport.h"

#include "Ingestion/Engine/FetchedFiles.h"

#include <QElapsedTimer>
#include <QRegularExpression>

using namespace IngestionTest;
namespace LFR = LinkedFileResolver;

namespace {

struct Expected
{
    const char *title;
    const char *href;
    std::optional<std::int64_t> id;
};

TEST(LinkedFileResolverLinks, FindsFileLinksTheWayCanvasWritesThem)
{
    struct Case
    {
        const char *label;
        const char *html;
        std::vector<Expected> links;
    };
    const Case cases[] = {
        {"anchors, mail and scripts are not files",
         R"html(<a href="#section">Top</a><a href="mailto:teacher@x.test">Mail</a><a href="javascript:void(0)">Go</a>)html", {}},
        {"a module link is not a file, a file under a module is",
         R"html(<a href="/courses/1/modules/items/5">Item</a><a href="/courses/1/modules/5/files/9">Slides</a>)html",
         {{"Slides", "/courses/1/modules/5/files/9", 9}}},
        {"capitals, single quotes and a title over two lines",
         "<A class='x' HREF='https://x.test/handout.PDF?download=1'>Hand\n out</A>",
         {{"Hand\n out", "https://x.test/handout.PDF?download=1", std::nullopt}}},
        {"a repeated address once; an empty anchor does not take the address",
         R"html(<a href="/files/5/download"><img src="p.png"></a><a href="/files/5/download">Notes</a><a href="/files/5/download">Again</a>)html",
         {{"Notes", "/files/5/download", 5}}},
        {"verifier addresses",
         R"html(<a href="/courses/1/files/123/download?verifier=abc">A</a><a href="https://x.test/get?verifier=zz">B</a>)html",
         {{"A", "/courses/1/files/123/download?verifier=abc", 123}, {"B", "https://x.test/get?verifier=zz", std::nullopt}}},
        {"extensions, ending the address or before a query",
         R"html(<a href="https://x.test/a.docx">A</a><a href="https://x.test/b.md&x=1">B</a><a href="https://x.test/page">C</a><a href="https://x.test/c.xls">D</a>)html",
         {{"A", "https://x.test/a.docx", std::nullopt}, {"B", "https://x.test/b.md&x=1", std::nullopt},
          {"D", "https://x.test/c.xls", std::nullopt}}},
        {"tags leave the title; entities stay",
         R"html(<a href="/files/4"><b>Bold</b> notes</a><a href="/files/3"> A &amp; B </a>)html",
         {{"Bold notes", "/files/4", 4}, {"A &amp; B", "/files/3", 3}}},
        {"an id too large for 64 bits is no id", R"html(<a href="/files/99999999999999999999/x">Big</a>)html",
         {{"Big", "/files/99999999999999999999/x", std::nullopt}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QList<LFR::FoundLink> found = LFR::findFileLinks(QString::fromUtf8(c.html));
        ASSERT_EQ(found.size(), qsizetype(c.links.size()));
        for (size_t i = 0; i < c.links.size(); ++i) {
            EXPECT_EQ(found[i].title, QString::fromUtf8(c.links[i].title));
            EXPECT_EQ(found[i].rawURL, QString::fromUtf8(c.links[i].href));
            EXPECT_EQ(found[i].canvasFileId, c.links[i].id);
        }
    }
}

TEST(LinkedFileResolverLinks, AppendsTheBlockTheStudyToolsRead)
{
    const QString text = QStringLiteral("Page: Week 1\n\nIntro");
    LFR::PageResult result{QStringLiteral("week-1"), QStringLiteral("Week 1"), 2, {}, {}};
    EXPECT_EQ(LFR::appendLinkedDocuments(text, result), text);

    result.resolved.append({{QStringLiteral("Notes"), QStringLiteral("/files/1"), 1}, QStringLiteral("Hello"), QStringLiteral("pdf"), 10});
    EXPECT_EQ(LFR::appendLinkedDocuments(text, result),
              QStringLiteral("Page: Week 1\n\nIntro\n\n═══ LINKED DOCUMENTS (1 files) ═══\n\n──── Notes [PDF] ────\nHello"));
    result.resolved.append({{QStringLiteral("Data"), QStringLiteral("/files/2"), 2}, QStringLiteral(" x \n"),
                            QStringLiteral("unknown"), 4});
    const QString two = LFR::appendLinkedDocuments(text, result);
    EXPECT_TRUE(two.contains(QStringLiteral("═══ LINKED DOCUMENTS (2 files) ═══")));
    EXPECT_TRUE(two.endsWith(QStringLiteral("Hello\n\n──── Data [UNKNOWN] ────\n x \n")));
    // The study tools' header expression finds both documents.
    static const QRegularExpression header(QStringLiteral("────\\s+(.+?)\\s+\\[(\\w+)\\]\\s+────"));
    int headers = 0;
    for (auto it = header.globalMatch(two); it.hasNext(); it.next())
        ++headers;
    EXPECT_EQ(headers, 2);
    EXPECT_EQ(result.totalWordCount(), 2);
}

TEST(LinkedFileResolverLinks, AddressesFoundInContentMustBeOutsideSites)
{
    const QUrl school(QStringLiteral("http://127.0.0.1:8123"));
    struct Case
    {
        const char *url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://openstax.org/books/stats.pdf", true},
        {"http://example.com:8080/a.pdf", true},
        {"http://172.32.0.1/a.pdf", true},
        {"ftp://example.com/a.pdf", false},
        {"file:///etc/passwd", false},
        {"http://127.0.0.1:8123/files/1/x.pdf", true}, // the school itself
        {"http://127.0.0.1:631/a.pdf", false},         // another service on this machine
        {"http://127.0.0.2/a.pdf", false},
        {"http://localhost/a.pdf", false},
        {"http://printer.localhost/a.pdf", false},
        {"http://10.0.0.5/a.pdf", false},
        {"http://172.16.4.1/a.pdf", false},
        {"http://192.168.1.10/a.pdf", false},
        {"http://169.254.169.254/latest/a.txt", false},
        {"http://100.64.0.1/a.pdf", false},
        {"http://0.0.0.0/a.pdf", false},
        {"http://[::1]/a.pdf", false},
        {"http://[fe80::1]/a.pdf", false},
        {"http://[fd12::1]/a.pdf", false},
        {"http://[::ffff:10.0.0.1]/a.pdf", false},
        {"http://[2001:db8::1]/a.pdf", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(LFR::mayFetchOutsideLink(QUrl(QString::fromLatin1(c.url)), school), c.allowed);
    }
    LFR::setOutsideSiteForTesting(QUrl(QStringLiteral("http://127.0.0.1:631")));
    EXPECT_TRUE(LFR::mayFetchOutsideLink(QUrl(QStringLiteral("http://127.0.0.1:631/a.pdf")), school));
    EXPECT_FALSE(LFR::mayFetchOutsideLink(QUrl(QStringLiteral("http://127.0.0.1:632/a.pdf")), school));
    LFR::setOutsideSiteForTesting(QUrl());
}

class LinkedFileResolverTest : public SchoolFixture
{
protected:
    demoschool::OverlayFile bigFile(const std::string &name) const
    {
        for (const auto &file : school.overlay().files(102))
            if (file.displayName == name)
                return file;
        throw std::logic_error("no file " + name);
    }
    QString canvasLink(std::int64_t courseId, std::int64_t fileId, const char *text) const
    {
        return QStringLiteral("<a class=\"instructure_file_link\" href=\"%1/courses/%2/files/%3/download?wrap=1\">%4</a>")
            .arg(baseURL)
            .arg(courseId)
            .arg(fileId)
            .arg(QString::fromUtf8(text));
    }
    LFR::PageResult resolve(const QString &html)
    {
        return QCoro::waitFor(LFR::resolveLinks(html, QStringLiteral("week-1"), QStringLiteral("Week 1"), api));
    }
};

TEST_F(LinkedFileResolverTest, ResolvesEachKindOfLinkAndRecordsWhatFailed)
{
    const QString outside = QString::fromStdString(school.overlay().outsideSiteOrigin());
    const auto video = bigFile("Week 5 Lecture Recording.mp4");
    const auto sheet = bigFile("Gradebook Template.xlsx");
    const auto locked = bigFile("Solutions - Problem Set 7.pdf");
    const std::int64_t empty = school.overlay().addFile(101, "Empty.txt", "text/plain", "");
    const std::int64_t blank = school.overlay().addFile(101, "Blank.txt", "text/plain", "  \n\t ");
    const demoschool::SampleFile &notes = school.sample().files.at(1); // "Week 1 Lecture Notes.txt"
    const demoschool::SampleFile &handout = school.sample().files.at(3); // the osmosis lab, HTML

    const QString html =
        canvasLink(101, notes.id, "Week 1 notes")
        + QStringLiteral("<a href=\"%1\">Osmosis handout</a>").arg(QString::fromStdString(school.fileDownloadUrl(handout.id)))
        + QStringLiteral("<a href=\"%1/handouts/sampling-distributions.pdf\">Sampling</a>").arg(outside)
        + QStringLiteral("<a href=\"%1/data/census-income-full.txt\">Census</a>").arg(outside)
        + QStringLiteral("<a href=\"http://10.0.0.5/handouts/internal.pdf\">Internal</a><a href=\"/handout.pdf\">Local</a>")
        + canvasLink(102, video.id, "Recording") + canvasLink(102, sheet.id, "Gradebook")
        + canvasLink(102, locked.id, "Solutions") + canvasLink(101, empty, "Empty") + canvasLink(101, blank, "Blank")
        + canvasLink(101, 999999, "Missing");

    LogCapture log;
    const LFR::PageResult result = resolve(html);
    EXPECT_EQ(result.pageSlug, QStringLiteral("week-1"));
    EXPECT_EQ(result.linksFound, 12);
    ASSERT_EQ(result.resolved.size(), 3);
    EXPECT_EQ(result.resolved[0].link.title, QStringLiteral("Week 1 notes"));
    EXPECT_EQ(result.resolved[0].fileExtension, QStringLiteral("txt"));
    EXPECT_EQ(result.resolved[0].byteSize, qint64(notes.bytes.size()));
    EXPECT_TRUE(result.resolved[0].parsedText.contains(QStringLiteral("Cell theory")));
    EXPECT_EQ(result.resolved[1].fileExtension, QStringLiteral("html"));
    EXPECT_EQ(result.resolved[1].link.canvasFileId, handout.id);
    EXPECT_EQ(result.resolved[2].link.title, QStringLiteral("Sampling"));
    EXPECT_FALSE(result.resolved[2].link.canvasFileId);
    EXPECT_TRUE(result.resolved[2].parsedText.contains(QStringLiteral("central limit theorem")));

    std::vector<std::string> errors;
    for (const QString &error : result.errors)
        errors.push_back(error.toStdString());
    EXPECT_EQ(errors, (std::vector<std::string>{"Census: The reply was larger than allowed.",
                                                "Solutions: No download URL for 'Solutions'",
                                                "Empty: Downloaded file 'Empty' is empty",
                                                "Blank: No text content extracted",
                                                "Missing: The requested resource was not found."}));

    // Large files and formats no parser reads cost a metadata request and no transfer.
    for (const std::int64_t id : {video.id, sheet.id}) {
        EXPECT_EQ(requestsTo("/api/v1/files/" + std::to_string(id)).size(), 1u);
        EXPECT_TRUE(requestsTo("/files/" + std::to_string(id) + "/download").empty());
    }
    EXPECT_EQ(log.linesContaining(QStringLiteral("⏭️ Skipping 'Week+5+Lecture+Recording.mp4' — too large (12000000 bytes)")).size(), 1);
    EXPECT_EQ(log.linesContaining(QStringLiteral("⏭️ No parser for 'Gradebook+Template.xlsx' (.xlsx)")).size(), 1);
    EXPECT_EQ(log.linesContaining(QStringLiteral("🔗 [LinkedFiles] Page 'Week 1': resolved 3/12 files")).size(), 1);
    EXPECT_EQ(school.overlay().outsideSiteRequests(),
              (std::vector<std::string>{"/handouts/sampling-distributions.pdf", "/data/census-income-full.txt"}));

    // Without the test's word for it, the second loopback server is no outside site.
    LFR::setOutsideSiteForTesting(QUrl());
    const LFR::PageResult refused =
        resolve(QStringLiteral("<a href=\"%1/handouts/sampling-distributions.pdf\">Sampling</a>").arg(outside));
    EXPECT_TRUE(refused.resolved.isEmpty());
    EXPECT_TRUE(refused.errors.isEmpty());
    EXPECT_EQ(school.overlay().outsideSiteRequests().size(), 2u);
}

// A topic's attachments come with their records; the run's record of fetched files serves a file
// it fetched once to every later link, page and caller, waiting for a download on its way.
TEST_F(LinkedFileResolverTest, AttachmentsAndLinksOfARunShareOneFetchPerFile)
{
    const demoschool::SampleFile &notes = school.sample().files.at(1);   // "Week 1 Lecture Notes.txt"
    const demoschool::SampleFile &handout = school.sample().files.at(3); // the osmosis lab, HTML
    const auto record = QCoro::waitFor(api->fetchFile(handout.id));
    ASSERT_TRUE(record.has_value());
    const QString outside = QString::fromStdString(school.overlay().outsideSiteOrigin());
    const QString html = canvasLink(101, notes.id, "Week 1 notes")
                         + QStringLiteral("<a href=\"%1/handouts/sampling-distributions.pdf\">Sampling</a>").arg(outside)
                         + QStringLiteral("<a href=\"%1/data/census-income-full.txt\">Census</a>").arg(outside);
    auto files = std::make_shared<FetchedFiles>();

    // A file locked for the student: Canvas sends its record with an empty "url".
    std::int64_t lockedId = 0;
    for (const demoschool::SampleFile &file : school.sample().files)
        if (file.lockedForUser)
            lockedId = file.id;
    const auto locked = QCoro::waitFor(api->fetchFile(lockedId));
    ASSERT_TRUE(locked.has_value());
    ASSERT_EQ(locked->url, QString());
    school.clearRequests();

    // The page links two files and the table; the topic attaches the handout, the notes again
    // and the locked file.
    QList<CanvasFile> attached{*record};
    CanvasFile again = *record;
    again.id = notes.id; // the same file linked and attached counts once
    attached.append(again);
    attached.append(*locked);
    const auto first = QCoro::waitFor(LFR::resolveLinks(html, QStringLiteral("announcement_1"), QStringLiteral("News"), api,
                                                        {}, files, attached));
    EXPECT_EQ(first.linksFound, 5);
    ASSERT_EQ(first.resolved.size(), 3);
    EXPECT_EQ(first.errors.size(), 2); // the table, and the locked file
    EXPECT_TRUE(first.errors.constLast().endsWith(QStringLiteral(": No download URL for '")
                                                  + locked->displayName + QLatin1Char('\'')))
        << first.errors.constLast().toStdString();
    EXPECT_EQ(first.resolved[2].link.canvasFileId, handout.id);
    EXPECT_EQ(first.resolved[2].link.title, QString::fromStdString(handout.displayName));
    EXPECT_TRUE(requestsTo("/api/v1/files/" + std::to_string(handout.id)).empty()) << "its record came with the topic";

    // The same links again (another page, the ingestion after the sync): nothing is fetched again,
    // the table that was too large included.
    const auto second = QCoro::waitFor(LFR::resolveLinks(html, QStringLiteral("page"), QStringLiteral("Page"), api, {},
                                                         files, attached));
    EXPECT_EQ(second.resolved.size(), 3);
    for (const auto &request : school.requests())
        EXPECT_EQ(request.path.find(std::to_string(lockedId)), std::string::npos) << "a locked file is never asked for";
    std::map<std::string, int> downloads;
    for (const auto &request : school.requests())
        if (request.path.ends_with("/download"))
            ++downloads[request.path];
    EXPECT_EQ(downloads, (std::map<std::string, int>{{"/files/" + std::to_string(notes.id) + "/download", 1},
                                                     {"/files/" + std::to_string(handout.id) + "/download", 1}}));
    EXPECT_EQ(school.overlay().outsideSiteRequests(),
              (std::vector<std::string>{"/handouts/sampling-distributions.pdf", "/data/census-income-full.txt"}));
    EXPECT_EQ(files->counters().downloads, 4);

    // Two callers asking for one file at once share its download.
    auto fresh = std::make_shared<FetchedFiles>();
    const auto notesRecord = QCoro::waitFor(api->fetchFile(notes.id));
    ASSERT_TRUE(notesRecord.has_value());
    school.clearRequests();
    auto a = fresh->file(*notesRecord);
    auto b = fresh->file(*notesRecord);
    const auto bytesA = QCoro::waitFor(std::move(a));
    const auto bytesB = QCoro::waitFor(std::move(b));
    ASSERT_TRUE(bytesA && bytesB);
    EXPECT_EQ(bytesA->bytes, bytesB->bytes);
    EXPECT_EQ(requestsTo("/files/" + std::to_string(notes.id) + "/download").size(), 1u);

    // A newer version of the file is another file: fetched again.
    CanvasFile newer = *notesRecord;
    newer.updatedAt = QStringLiteral("2030-01-01T00:00:00Z");
    ASSERT_TRUE(QCoro::waitFor(fresh->file(newer)).has_value());
    EXPECT_EQ(requestsTo("/files/" + std::to_string(notes.id) + "/download").size(), 2u);
}

TEST_F(LinkedFileResolverTest, PausesAfterEveryLinkAndDoesNothingWithoutLinks)
{
    LogCapture log;
    const LFR::PageResult none = resolve(QStringLiteral("<p>No links <a href=\"https://x.test/page\">here</a></p>"));
    EXPECT_EQ(none.linksFound, 0);
    EXPECT_TRUE(school.requests().empty());
    EXPECT_TRUE(log.linesContaining(QStringLiteral("[LinkedFiles]")).isEmpty());

    LFR::setPauseForTesting(std::nullopt);
    const demoschool::SampleFile &notes = school.sample().files.at(1);
    QElapsedTimer clock;
    clock.start();
    const LFR::PageResult result = resolve(canvasLink(101, notes.id, "One") + canvasLink(101, 999998, "Two")
                                           + QStringLiteral("<a href=\"http://10.1.1.1/x.pdf\">Three</a>"));
    EXPECT_GE(clock.elapsed(), 600) << "0.2 s after each of three links, the last included";
    EXPECT_EQ(result.resolved.size(), 1);
    EXPECT_EQ(result.errors.size(), 1);
}

} // namespace
