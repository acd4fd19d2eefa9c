// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Session/PdfTextReader.h"

#include "Platform/Graphemes.h"
#include "Tutor/Session/PdfReadings.h"
#include "Tutor/Session/SessionLog.h"

#include <QBuffer>
#include <QFuture>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPdfSelection>
#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace PdfTextReader {

namespace {

double centreY(const TextBox &box)
{
    return box.box.center().y();
}

// Each reader opens its own copy: QtPdf serialises the engine's calls, and a document object
// belongs to the thread that made it.
struct OpenDocument
{
    QBuffer buffer;
    QPdfDocument document;

    explicit OpenDocument(const QByteArray &bytes)
    {
        buffer.setData(bytes);
        if (buffer.open(QIODevice::ReadOnly))
            document.load(&buffer);
    }
    bool ready() const { return document.status() == QPdfDocument::Status::Ready && document.pageCount() > 0; }
};

QString rawTextLayer(QPdfDocument &document, int page)
{
    QString text = document.getAllText(page).text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.remove(QChar(0xFFFE)); // the engine's mark for a soft hyphen at a line end
    return text;
}

std::optional<Readings> readTextLayer(const QByteArray &bytes)
{
    OpenDocument open(bytes);
    if (!open.ready())
        return std::nullopt;
    Readings readings;
    readings.pageCount = open.document.pageCount();
    const int examined = std::min(readings.pageCount, pageLimit);
    for (int page = 0; page < examined; ++page)
        readings.textLayer.append(PdfReadings::cleanTextLayerPage(rawTextLayer(open.document, page)));
    return readings;
}

// Pages handed out one at a time to the recognition workers; each slot is written by one worker.
struct RecognitionJob
{
    QByteArray bytes;
    QString fileName;
    int pages = 0;
    std::atomic_int next{0};
    std::atomic_bool engineMissing{false};
    std::vector<QString> texts;
};

void recognitionWorker(std::shared_ptr<RecognitionJob> job)
{
    OpenDocument open(job->bytes);
    if (!open.ready())
        return;
    auto recognizer = TextRecognizer::create();
    if (!recognizer) {
        job->engineMissing = true;
        return;
    }
    QPdfDocumentRenderOptions options;
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Grayscale);
    for (int page = job->next++; page < job->pages; page = job->next++) {
        const QSize size = renderSize(open.document.pagePointSize(page));
        if (size.isEmpty())
            continue;
        const QImage image = open.document.render(page, size, options);
        if (image.isNull())
            continue;
        const auto result = (*recognizer)->recognize(image);
        if (!result) {
            qCInfo(lcStudySession).noquote() << QStringLiteral("⚠️ [OCR] Recognition error on page %1 of '%2': %3")
                                                    .arg(page + 1)
                                                    .arg(job->fileName, TextRecognition::errorMessage(result.error()));
            continue;
        }
        job->texts[std::size_t(page)] = recognisedPageText(*result);
    }
}

// Recognition has threads of its own, apart from the shared pool the other readers use.
QThreadPool &recognitionPool()
{
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        // A page still being recognised when the application ends must finish before the
        // engine's own static data is destroyed; otherwise the process aborts on its way out.
        qAddPostRoutine([] { recognitionPool().waitForDone(); });
        return created;
    }();
    return *pool;
}

qsizetype totalCharacters(const QStringList &texts)
{
    qsizetype total = 0;
    for (const QString &text : texts)
        total += Graphemes::count(text);
    return total;
}

std::optional<QString> combineReadings(const Readings &readings, const PdfReadings::Source &source)
{
    return PdfReadings::combine(readings.textLayer, readings.recognition, readings.pageCount, source);
}

} // namespace

QStringList readingOrderLines(QList<TextBox> boxes)
{
    boxes.removeIf([](const TextBox &box) { return box.text.trimmed().isEmpty(); });
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const TextBox &a, const TextBox &b) { return centreY(a) < centreY(b); });
    QList<QList<TextBox>> lines;
    double previousY = 0;
    for (const TextBox &box : std::as_const(boxes)) {
        const double y = centreY(box);
        if (lines.isEmpty() || y - previousY > sameLineTolerance)
            lines.append(QList<TextBox>());
        lines.last().append(box);
        previousY = y;
    }
    QStringList texts;
    for (QList<TextBox> &line : lines) {
        std::stable_sort(line.begin(), line.end(),
                         [](const TextBox &a, const TextBox &b) { return a.box.left() < b.box.left(); });
        QStringList words;
        for (const TextBox &box : std::as_const(line))
            words.append(box.text.trimmed());
        texts.append(words.join(u' '));
    }
    return texts;
}

QString recognisedPageText(const TextRecognition::Result &result)
{
    QList<TextBox> boxes;
    boxes.reserve(result.lines.size());
    for (const TextRecognition::Line &line : result.lines)
        boxes.append(TextBox{line.text, line.box});
    return readingOrderLines(std::move(boxes)).join(u'\n').trimmed();
}

QSize renderSize(QSizeF pagePoints)
{
    double width = std::floor(pagePoints.width() * renderScale);
    double height = std::floor(pagePoints.height() * renderScale);
    if (!(width >= 1) || !(height >= 1))
        return {};
    if (width * height > double(maxRenderPixels)) {
        const double shrink = std::sqrt(double(maxRenderPixels) / (width * height));
        width = std::max(1.0, std::floor(width * shrink));
        height = std::max(1.0, std::floor(height * shrink));
    }
    return QSize(int(width), int(height));
}

QCoro::Task<std::optional<Readings>> readPages(QByteArray bytes, QString fileName, int workers)
{
    QFuture<std::optional<Readings>> layerReading = QtConcurrent::run(&readTextLayer, bytes);
    std::optional<Readings> readings = co_await layerReading;
    if (!readings)
        co_return std::nullopt;
    const int examined = int(readings->textLayer.size());
    const qsizetype layerTotal = totalCharacters(readings->textLayer);
    qCInfo(lcStudySession).noquote() << QStringLiteral("📄 [PDFParse] Text layer: %1 chars from %2 pages (%3 chars/page) of '%4'")
                                            .arg(layerTotal)
                                            .arg(readings->pageCount)
                                            .arg(layerTotal / readings->pageCount)
                                            .arg(fileName);

    auto job = std::make_shared<RecognitionJob>();
    job->bytes = bytes;
    job->fileName = fileName;
    job->pages = examined;
    job->texts.resize(std::size_t(examined));
    const int threads = std::clamp(workers > 0 ? workers : QThread::idealThreadCount(), 1, std::max(1, examined));
    QList<QFuture<void>> running;
    for (int i = 0; i < threads; ++i)
        running.append(QtConcurrent::run(&recognitionPool(), &recognitionWorker, job));
    for (QFuture<void> &worker : running)
        co_await worker;

    if (job->engineMissing)
        qCInfo(lcStudySession).noquote() << "⚠️ [OCR]" << TextRecognition::errorMessage(TextRecognition::Error::engineUnavailable);
    for (QString &text : job->texts)
        readings->recognition.append(std::move(text));
    const QString joined = readings->recognition.join(QStringLiteral("\n\n")).trimmed();
    if (joined.isEmpty())
        qCInfo(lcStudySession).noquote()
            << QStringLiteral("⚠️ [OCR] No text recognized from %1 pages of '%2'").arg(examined).arg(fileName);
    else
        qCInfo(lcStudySession).noquote() << QStringLiteral("✅ [OCR] Recognized %1 chars from %2 pages of '%3'")
                                                .arg(Graphemes::count(joined))
                                                .arg(examined)
                                                .arg(fileName);
    qCInfo(lcStudySession).noquote() << QStringLiteral("📄 [PDFParse] OCR: %1 chars from %2 pages of '%3'")
                                            .arg(totalCharacters(readings->recognition))
                                            .arg(examined)
                                            .arg(fileName);
    std::optional<Readings> result = std::move(readings);
    co_return result;
}

QCoro::Task<std::optional<QString>> readPdf(QByteArray bytes, QString fileName, QString courseName)
{
    const PdfReadings::Source source{fileName, courseName, bytes.size()};
    std::optional<Readings> readings = co_await readPages(std::move(bytes), fileName);
    if (!readings)
        co_return std::nullopt;
    // Comparing two 30,000-character readings is work too: off the main thread as well.
    QFuture<std::optional<QString>> combining = QtConcurrent::run(&combineReadings, std::move(*readings), source);
    co_return co_await combining;
}

} // namespace PdfTextReader
