// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/PDFParser.h"

#include "Ingestion/Parsers/ParserLog.h"
#include "Platform/Graphemes.h"

#include <QRegularExpression>
#include <QRunnable>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Below this many pages per thread, another thread costs more (its own copy of the document)
// than it saves.
constexpr int minPagesPerWorker = 8;
constexpr int maxDefaultWorkers = 4;

// Threads that help read the pages of long documents. Their own pool: the calling thread often
// belongs to the shared pool itself and waits for its helpers, which must not queue behind it.
QThreadPool &pagePool()
{
    static QThreadPool pool;
    static std::once_flag configured;
    std::call_once(configured, [] { pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1)); });
    return pool;
}

std::unique_ptr<poppler::document> openDocument(const QByteArray &data)
{
    static std::once_flag quiet;
    // Damaged files make poppler print warnings on stderr; the parse result says what matters.
    std::call_once(quiet, [] { poppler::set_debug_error_function([](const std::string &, void *) {}, nullptr); });
    if (data.isEmpty() || data.size() > INT_MAX)
        return nullptr;
    // The document reads the bytes in place; they outlive it.
    return std::unique_ptr<poppler::document>(poppler::document::load_from_raw_data(data.constData(), int(data.size())));
}

// Why bytes the PDF library could not open are no readable PDF, in words the student can act on.
// A PDF starts with "%PDF-" (readers allow some bytes before it) and ends with "%%EOF" (some
// bytes may follow); a download that stopped early has the start but not the end.
QString unreadableReason(const QByteArray &data)
{
    constexpr qsizetype slack = 1024;
    if (data.isEmpty())
        return QStringLiteral("the file is empty; download it again");
    if (data.size() > INT_MAX)
        return QStringLiteral("the PDF is too large to read (over 2 GB)");
    if (!data.first(std::min(slack, data.size())).contains("%PDF-"))
        return QStringLiteral("the file is not a PDF, although its name or type says so");
    if (!data.last(std::min(slack, data.size())).contains("%%EOF"))
        return QStringLiteral("the PDF is cut off before its end; download it again");
    return QStringLiteral("the PDF is damaged and cannot be read; download it again or ask for a new copy");
}

// One page's text in reading order, tidied; empty when the page has none.
QString pageText(const poppler::document &document, int index)
{
    const std::unique_ptr<poppler::page> page(document.create_page(index));
    if (!page)
        return {};
    const poppler::ustring raw = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout);
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.data()), qsizetype(raw.size()));
    // Typographic ligatures (U+FB00–FB06) as their letters, so "ﬁeld" is found as "field".
    static const QString ligatures[] = {QStringLiteral("ff"), QStringLiteral("fi"), QStringLiteral("fl"),
                                        QStringLiteral("ffi"), QStringLiteral("ffl"), QStringLiteral("st"),
                                        QStringLiteral("st")};
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const char16_t unit = text.at(i).unicode();
        if (unit >= 0xFB00 && unit <= 0xFB06)
            text.replace(i, 1, ligatures[unit - 0xFB00]);
    }
    if (text.trimmed().isEmpty())
        return {};
    return PDFParser::cleanText(text);
}

struct PageJob
{
    const QByteArray &data;
    std::stop_token stop;
    std::vector<QString> texts; // by page index
    std::atomic<int> next{0};
};

// Takes pages off the job until none is left; `document` is this thread's own copy.
void readPages(PageJob &job, const poppler::document &document)
{
    const int pages = int(job.texts.size());
    for (int index = job.next.fetch_add(1); index < pages; index = job.next.fetch_add(1)) {
        if (job.stop.stop_requested())
            return;
        job.texts[size_t(index)] = pageText(document, index);
    }
}

class PageHelper : public QRunnable
{
public:
    PageHelper(PageJob &job, QSemaphore &finished)
        : m_job(job)
        , m_finished(finished)
    {
        setAutoDelete(false);
    }

    void run() override
    {
        // A helper that starts after the pages are gone leaves at once, without opening a copy.
        if (m_job.next.load() < int(m_job.texts.size()) && !m_job.stop.stop_requested()) {
            if (const auto document = openDocument(m_job.data))
                readPages(m_job, *document);
        }
        m_finished.release();
    }

private:
    PageJob &m_job;
    QSemaphore &m_finished;
};

} // namespace

PDFParser::PDFParser()
    : PDFParser(0)
{
}

PDFParser::PDFParser(int maxWorkers)
    : ContentParser({QStringLiteral("pdf")}, {QStringLiteral("application/pdf")})
    , m_maxWorkers(maxWorkers)
{
}

std::optional<int> PDFParser::pageCount(const QByteArray &data)
{
    const auto document = openDocument(data);
    if (!document)
        return std::nullopt;
    return document->pages();
}

QString PDFParser::cleanText(const QString &text)
{
    static const QRegularExpression hyphenatedBreak(QStringLiteral("([a-z])-\\s*\\n\\s*([a-z])"));
    QString joined = text;
    joined.replace(hyphenatedBreak, QStringLiteral("\\1\\2"));

    // One pass for the rest (a page has thousands of blanks; a regular expression would make a
    // match of each): runs of blanks and tabs become one blank, runs of three or more line
    // breaks two, then each form feed two line breaks (after the limit, so a form feed next to
    // line breaks can leave more than two in a row).
    QString result;
    result.reserve(joined.size());
    int breaks = 0;
    bool inBlanks = false;
    for (const QChar c : std::as_const(joined)) {
        if (c == u' ' || c == u'\t') {
            if (!inBlanks)
                result += u' ';
            inBlanks = true;
            breaks = 0;
            continue;
        }
        inBlanks = false;
        if (c == u'\n') {
            if (++breaks <= 2)
                result += c;
            continue;
        }
        breaks = 0;
        if (c == u'\f')
            result += QStringLiteral("\n\n");
        else
            result += c;
    }
    return result.trimmed();
}

ParseResult PDFParser::parse(const QByteArray &data, const QString &filename) const
{
    return parseCancellable(data, filename, {});
}

ParseResult PDFParser::parseCancellable(const QByteArray &data, const QString &filename, std::stop_token stop) const
{
    if (stop.stop_requested())
        return std::unexpected(ParserError::cancelled());
    const auto document = openDocument(data);
    if (!document)
        return std::unexpected(ParserError::corruptedData(unreadableReason(data)));
    if (document->is_locked())
        return std::unexpected(ParserError::unsupportedFormat(QStringLiteral("the PDF is protected by a password")));
    const int pages = document->pages();
    if (pages < 1)
        return std::unexpected(ParserError::emptyContent());

    PageJob job{data, stop, std::vector<QString>(size_t(pages)), {}};
    const int limit = m_maxWorkers > 0 ? m_maxWorkers : std::min(maxDefaultWorkers, pagePool().maxThreadCount() + 1);
    const int workers = std::clamp(pages / minPagesPerWorker, 1, std::max(1, limit));

    QSemaphore finished;
    std::vector<std::unique_ptr<PageHelper>> helpers;
    for (int i = 1; i < workers; ++i) {
        helpers.push_back(std::make_unique<PageHelper>(job, finished));
        pagePool().start(helpers.back().get());
    }
    readPages(job, *document);
    // Helpers still queued (the pool busy with other documents) are taken back; the rest are
    // waited for, since they write into the job.
    int running = 0;
    for (const auto &helper : helpers) {
        if (!pagePool().tryTake(helper.get()))
            ++running;
    }
    finished.acquire(running);
    if (stop.stop_requested())
        return std::unexpected(ParserError::cancelled());

    QStringList pageTexts;
    for (QString &text : job.texts) {
        if (!text.isEmpty())
            pageTexts.append(std::move(text));
    }
    if (pageTexts.isEmpty())
        return std::unexpected(ParserError::noTextLayer());
    const QString joined = pageTexts.join(QStringLiteral("\n\n"));
    qCInfo(lcIngestionParser).noquote() << QStringLiteral("📄 [PDFParser] Extracted %1 chars from %2 pages of '%3'")
                                      .arg(Graphemes::count(joined))
                                      .arg(pages)
                                      .arg(filename);
    return joined;
}
