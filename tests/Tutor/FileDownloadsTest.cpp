// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The tutor's file downloads against servers on this machine: the school on 127.0.0.1 and
// another host on 127.0.0.2 that a page might point at. Which answers give text, which retry
// (never more than two requests), and which addresses are never asked at all.

#include "Ingestion/IngestionTestSupport.h"
#include "PdfFixtures.h"
#include "Platform/NetworkSession.h"
#include "Tutor/Session/FileDownloads.h"
#include "common/StandInServer.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <mutex>
#include <thread>

namespace {

// What a ScriptedServer sends back for one path: a status, a content type, and either a fixed body
// or a streamed one.
struct Answer
{
    int status = 200;
    std::string contentType;
    std::string body;
    size_t streamedBytes = 0; // a body of this many bytes, sent in pieces
    std::string location;     // a "Location" header, for redirects
};

// Answers each path (query ignored) as told and records every request target.
class ScriptedServer
{
public:
    // Registers one handler for every GET, binds to the given host on a free port, and starts the
    // serving thread only when binding gave a port.
    explicit ScriptedServer(const std::string &host)
        : m_host(host)
    {
        // The full target, query included, and the User-Agent are recorded under the lock before
        // the answer is looked up by path alone; the answer is copied out so the response is built
        // after the lock is released.
        m_server.Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
            Answer answer;
            {
                std::lock_guard lock(m_mutex);
                m_targets.push_back(request.target);
                m_userAgents.push_back(request.get_header_value("User-Agent"));
                const auto found = m_answers.find(request.path);
                if (found == m_answers.end()) {
                    // A path with no answer gets a 404 with no body.
                    response.status = 404;
                    return;
                }
                answer = found->second;
            }
            response.status = answer.status;
            if (!answer.location.empty())
                response.set_header("Location", answer.location);
            // A streamed body declares its whole length up front; each call of the provider writes
            // at most one 64 KiB piece of 'x', whatever the offset, and httplib keeps asking until
            // the declared length has been sent.
            if (answer.streamedBytes > 0) {
                const size_t total = answer.streamedBytes;
                response.set_content_provider(total, answer.contentType,
                                              [](size_t offset, size_t length, httplib::DataSink &sink) {
                                                  static const std::string piece(1 << 16, 'x');
                                                  (void)offset;
                                                  return sink.write(piece.data(), std::min(length, piece.size()));
                                              });
                return;
            }
            response.set_content(answer.body, answer.contentType);
        });
        // bind_to_any_port gives -1 when binding fails; the server then never runs and listening()
        // stays false.
        m_port = m_server.bind_to_any_port(host);
        if (m_port > 0)
            m_thread = standin::startServing(m_server);
    }
    // Stops the server before joining, since the serving thread only returns once the server
    // stops.
    ~ScriptedServer()
    {
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    bool listening() const { return m_server.is_running(); }
    QString origin() const { return QStringLiteral("http://%1:%2").arg(QString::fromStdString(m_host)).arg(m_port); }
    void answer(const std::string &path, Answer answer)
    {
        std::lock_guard lock(m_mutex);
        // A later answer for the same path replaces the earlier one.
        m_answers[path] = std::move(answer);
    }
    // Clears answers and both request records, so each case sees only its own requests.
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_answers.clear();
        m_targets.clear();
        m_userAgents.clear();
    }
    std::vector<std::string> targets() const
    {
        std::lock_guard lock(m_mutex);
        return m_targets;
    }
    std::vector<std::string> userAgents() const
    {
        std::lock_guard lock(m_mutex);
        return m_userAgents;
    }

private:
    std::string m_host;
    httplib::Server m_server;
    int m_port = -1;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    std::vector<std::string> m_targets;
    std::vector<std::string> m_userAgents;
};

// Long enough to count as text, unlike the 50-character case below that gives no result.
const std::string longText = "The cell membrane controls what enters and leaves the cell, by diffusion and transport.";

// A two-line text PDF; cases look for a word from either line in the extracted text.
std::string pdfBytes()
{
    const QByteArray pdf = PdfFixtures::textPdf({QStringLiteral("Mitochondria release energy from glucose."),
                                                 QStringLiteral("Ribosomes build proteins from amino acids.")});
    return pdf.toStdString();
}

// A minimal Word document: a zip with a content-types part and a document part holding one run of
// text.
std::string docxBytes()
{
    IngestionTest::ZipWriter zip;
    zip.add({QStringLiteral("[Content_Types].xml"), "<Types/>"});
    zip.add({QStringLiteral("word/document.xml"),
             "<?xml version=\"1.0\"?><w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>Lab report outline</w:t></w:r>"
             "</w:p></w:body></w:document>"});
    return zip.build().toStdString();
}

class FileDownloadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both servers must have bound, or no case can run.
        ASSERT_TRUE(school.listening() && other.listening());
        context.session = &session;
        context.schoolHost = QStringLiteral("127.0.0.1");
        context.userAgent = QStringLiteral("StudyBrowser/1.0");
        context.currentURL = QUrl(school.origin() + QStringLiteral("/courses/1/files/123"));
    }

    NetworkSession session;
    FileDownloads::Context context;
    ScriptedServer school{"127.0.0.1"};
    ScriptedServer other{"127.0.0.2"};
};

} // namespace

TEST_F(FileDownloadsTest, DownloadFileReadsEachKindAndMakesAtMostTwoRequests)
{
    const std::string html = "text/html; charset=utf-8";
    // An HTML viewer page with a "Loading preview..." placeholder, padded with 80 spaces, which
    // the retry cases answer at the first address.
    const std::string chrome = "<html><body><div class='viewer'>Loading preview...</div>" + std::string(80, ' ') + "</body></html>";
    const struct
    {
        const char *name;
        std::string target;  // on the school unless it names another origin
        std::map<std::string, Answer> answers;
        const char *found;   // a text the result holds; nullptr: no result
        std::vector<std::string> requests;
    } cases[] = {
        {"plain text", "/notes.txt", {{"/notes.txt", {200, "text/plain; charset=utf-8", longText}}}, "cell membrane",
         {"/notes.txt"}},
        {"plain text of 50 characters is not enough",
         "/short.txt", {{"/short.txt", {200, "text/plain", std::string(50, 'a')}}}, nullptr, {"/short.txt"}},
        {"a PDF by its first bytes, whatever its type",
         "/files/5/download", {{"/files/5/download", {200, "application/octet-stream", pdfBytes()}}}, "Mitochondria",
         {"/files/5/download"}},
        {"an upper-case PDF type", "/doc", {{"/doc", {200, "application/PDF", pdfBytes()}}}, "Ribosomes", {"/doc"}},
        {"a Word document", "/paper.docx",
         {{"/paper.docx", {200, "application/vnd.openxmlformats-officedocument.wordprocessingml.document", docxBytes()}}},
         "Lab report outline", {"/paper.docx"}},
        {"viewer chrome is retried once at the school's download address",
         "/courses/1/files/123/preview?verifier=v",
         {{"/courses/1/files/123/preview", {200, html, chrome}}, {"/files/123/download", {200, "text/plain", longText}}},
         "cell membrane", {"/courses/1/files/123/preview?verifier=v", "/files/123/download"}},
        {"a retried download never retries again",
         "/courses/1/files/123/preview",
         {{"/courses/1/files/123/preview", {200, html, chrome}}, {"/files/123/download", {200, html, chrome}}}, nullptr,
         {"/courses/1/files/123/preview", "/files/123/download"}},
        {"a Canvas file page is retried at its download address, query kept",
         "/courses/1/files/9?verifier=abc",
         {{"/courses/1/files/9", {200, html, chrome}}, {"/files/9/download", {200, "application/pdf", pdfBytes()}}},
         "Mitochondria", {"/courses/1/files/9?verifier=abc", "/files/9/download?verifier=abc"}},
        {"HTML at a download address is read as page text",
         "/files/9/download", {{"/files/9/download", {200, html, "<html><body><p>" + longText + "</p></body></html>"}}},
         "enters and leaves", {"/files/9/download"}},
        {"an HTTP error", "/gone.pdf", {}, nullptr, {"/gone.pdf"}},
        {"a refusal", "/files/7/download", {{"/files/7/download", {401, "application/json", "{}"}}}, nullptr,
         {"/files/7/download"}},
        {"a body over 50 MB is cut off", "/big.bin",
         {{"/big.bin", {200, "application/octet-stream", "", size_t(FileDownloads::maxBytes + (1 << 20))}}}, nullptr,
         {"/big.bin"}},
        {"another host on this machine is never asked", "other:/notes.txt",
         {{"/notes.txt", {200, "text/plain", longText}}}, nullptr, {}},
        {"not http(s)", "ftp://127.0.0.1/notes.txt", {}, nullptr, {}},
    };
    for (const auto &c : cases) {
        // Both servers are reset and given the same answers, so a request sent to the wrong host
        // would find content and show up in the other server's record.
        school.reset();
        other.reset();
        for (const auto &[path, answer] : c.answers) {
            school.answer(path, answer);
            other.answer(path, answer);
        }
        // "other:" is six characters, so mid(6) keeps the path after it for the other origin; a
        // leading '/' gets the school's origin; anything else, such as the ftp address, is used as
        // it is.
        QString target = QString::fromStdString(c.target);
        if (target.startsWith(QLatin1String("other:")))
            target = other.origin() + target.mid(6);
        else if (target.startsWith(u'/'))
            target = school.origin() + target;
        const auto text = QCoro::waitFor(FileDownloads::downloadFile(context, QUrl(target), 0));
        if (c.found) {
            ASSERT_TRUE(text) << c.name;
            EXPECT_TRUE(text->contains(QString::fromUtf8(c.found))) << c.name << ": " << text->toStdString();
        } else {
            EXPECT_FALSE(text) << c.name << ": " << text.value_or(QString()).toStdString();
        }
        // The exact list of requests shows how many were made and where: the preview case's retry
        // drops "?verifier=v", while the file page case keeps "?verifier=abc" on its retry.
        EXPECT_EQ(school.targets(), c.requests) << c.name;
        // No case, whatever its target, may reach the other host.
        EXPECT_TRUE(other.targets().empty()) << c.name;
        // Every request that reached the school carried the user agent set in the context.
        for (const auto &agent : school.userAgents())
            EXPECT_EQ(agent, "StudyBrowser/1.0") << c.name;
    }
}

TEST_F(FileDownloadsTest, ARedirectIsHeldToTheSameAddressRules)
{
    // The school's own hop is followed; a hop to another host on this machine is not.
    school.answer("/files/4/download", {302, "text/html", "", 0, (school.origin() + "/stored/4").toStdString()});
    school.answer("/stored/4", {200, "text/plain", longText});
    const auto followed =
        QCoro::waitFor(FileDownloads::downloadFile(context, QUrl(school.origin() + "/files/4/download"), 0));
    ASSERT_TRUE(followed);
    EXPECT_TRUE(followed->contains(QStringLiteral("cell membrane")));

    school.reset();
    // A redirect from the school to the other host fails for both calls; the school sees
    // "/moved.txt" once per call and the other host sees nothing.
    school.answer("/moved.txt", {302, "text/html", "", 0, (other.origin() + "/notes.txt").toStdString()});
    other.answer("/notes.txt", {200, "text/plain", longText});
    EXPECT_FALSE(QCoro::waitFor(FileDownloads::downloadFile(context, QUrl(school.origin() + "/moved.txt"), 0)));
    EXPECT_FALSE(QCoro::waitFor(FileDownloads::downloadPDF(context, QUrl(school.origin() + "/moved.txt"))));
    EXPECT_EQ(school.targets(), (std::vector<std::string>{"/moved.txt", "/moved.txt"}));
    EXPECT_TRUE(other.targets().empty());
}

TEST_F(FileDownloadsTest, TheConstructedAddressKeepsTheSchoolsPort)
{
    // The file_id in the query gives the id, so this address becomes "/files/123/download" on the
    // given page's origin with its port 8443, or on its own origin when no page address is given.
    const QUrl cdn(QStringLiteral("https://files.canvas-user-content.com/x/preview?file_id=123"));
    EXPECT_EQ(FileDownloads::constructedDownloadURL(cdn, QUrl(QStringLiteral("http://127.0.0.1:8443/courses/1/pages/a"))),
              QUrl(QStringLiteral("http://127.0.0.1:8443/files/123/download")));
    EXPECT_EQ(FileDownloads::constructedDownloadURL(cdn, std::nullopt),
              QUrl(QStringLiteral("https://files.canvas-user-content.com/files/123/download")));
    // An address without file_id gives no constructed address.
    EXPECT_FALSE(FileDownloads::constructedDownloadURL(QUrl(QStringLiteral("https://school.example/preview")), std::nullopt));
}

TEST_F(FileDownloadsTest, DownloadPdfTakesOnlyPdfsAndNeverRetries)
{
    const struct
    {
        const char *name;
        Answer answer;
        bool readable;
    } cases[] = {
        {"a PDF", {200, "application/pdf", pdfBytes()}, true},
        {"PDF bytes under another type", {200, "application/octet-stream", pdfBytes()}, true},
        {"a sign-in refusal", {401, "text/html", "<html>sign in</html>"}, false},
        {"a page, not a PDF", {200, "text/html", "<html><body>" + longText + "</body></html>"}, false},
        {"a server error", {500, "text/plain", "oops"}, false},
    };
    // Each case gets one answer at the preview path; PDF bytes are read whatever the content type,
    // and every other answer gives no text.
    for (const auto &c : cases) {
        school.reset();
        school.answer("/courses/1/files/4/preview", c.answer);
        const auto text = QCoro::waitFor(
            FileDownloads::downloadPDF(context, QUrl(school.origin() + QStringLiteral("/courses/1/files/4/preview"))));
        EXPECT_EQ(text.has_value(), c.readable) << c.name;
        // Exactly one request per case shows that a refused or non-PDF answer is not retried.
        EXPECT_EQ(school.targets().size(), 1u) << c.name;
    }

    // Even a real PDF on the other host is never asked for.
    other.answer("/doc.pdf", {200, "application/pdf", pdfBytes()});
    EXPECT_FALSE(QCoro::waitFor(FileDownloads::downloadPDF(context, QUrl(other.origin() + QStringLiteral("/doc.pdf")))));
    EXPECT_TRUE(other.targets().empty());
}
