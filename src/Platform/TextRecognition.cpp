// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/TextRecognition.h"

#include "Platform/Log.h"

#include <QPainter>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <clocale>
#include <omp.h>
#include <mutex>

VEMPARISTO_LOG_CATEGORY(lcTextRecognition, "com.vemparisto.platform", "TextRecognition")

namespace TextRecognition {

QString Result::text() const
{
    QStringList texts;
    texts.reserve(lines.size());
    for (const Line &line : lines)
        texts.append(line.text);
    return texts.join(u'\n');
}

QString errorMessage(Error error)
{
    switch (error) {
    case Error::engineUnavailable:
        return QStringLiteral("Text recognition is not available (the English Tesseract data is missing).");
    case Error::invalidImage:
        return QStringLiteral("There is no image to read text from.");
    case Error::recognitionFailed:
        return QStringLiteral("The text in the image could not be recognised.");
    }
    return {};
}

} // namespace TextRecognition

struct TextRecognizer::Engine
{
    tesseract::TessBaseAPI api;
};

namespace {

// Tesseract parses its data files with the C library's number rules, which must be those of the
// "C" locale; the application object switches LC_ALL to the user's locale at start-up. The
// numeric category is process-wide, so it is set once, under a lock, before any engine loads.
void useCNumericLocale()
{
    static std::once_flag once;
    std::call_once(once, [] { std::setlocale(LC_NUMERIC, "C"); });
}

QRectF normalised(int left, int top, int right, int bottom, const QSize &size)
{
    const double width = std::max(1, size.width());
    const double height = std::max(1, size.height());
    return QRectF(left / width, top / height, (right - left) / width, (bottom - top) / height);
}

// Transparent pixels would turn black in grey and hide dark text; they are paper, so white.
QImage opaqueOnWhite(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image;
    QImage flattened(image.size(), QImage::Format_RGB32);
    flattened.fill(Qt::white);
    QPainter painter(&flattened);
    painter.drawImage(0, 0, image);
    painter.end();
    return flattened;
}

QString takeText(char *text)
{
    const QString result = QString::fromUtf8(text).trimmed();
    delete[] text;
    return result;
}

} // namespace

TextRecognition::Outcome<std::unique_ptr<TextRecognizer>> TextRecognizer::create()
{
    useCNumericLocale();
    auto engine = std::make_unique<Engine>();
    // Only the neural engine: the English data Debian ships carries it.
    if (engine->api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
        qCWarning(lcTextRecognition).noquote() << "❌ [TextRecognition] Could not load the English recognition data";
        return std::unexpected(TextRecognition::Error::engineUnavailable);
    }
    engine->api.SetPageSegMode(tesseract::PSM_AUTO);
    return std::unique_ptr<TextRecognizer>(new TextRecognizer(std::move(engine)));
}

TextRecognizer::TextRecognizer(std::unique_ptr<Engine> engine)
    : m_engine(std::move(engine))
{
}

TextRecognizer::~TextRecognizer()
{
    if (m_engine)
        m_engine->api.End();
}

TextRecognition::Outcome<TextRecognition::Result> TextRecognizer::recognize(const QImage &image)
{
    using namespace TextRecognition;
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::unexpected(Error::invalidImage);

    // Tesseract asks for a fixed team of OpenMP threads in its network layers, which a thread
    // count cannot lower; on a busy machine those teams spin and wait on each other (a page took
    // 30 times longer). Allowing no parallel level runs every such region on this thread alone.
    omp_set_max_active_levels(0);
    const QImage gray = opaqueOnWhite(image).convertToFormat(QImage::Format_Grayscale8);
    tesseract::TessBaseAPI &api = m_engine->api;
    api.SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    api.SetSourceResolution(300);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        return std::unexpected(Error::recognitionFailed);
    }

    Result result;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        const QSize size = gray.size();
        Line *line = nullptr;
        do {
            if (it->Empty(tesseract::RIL_WORD))
                continue;
            if (!line || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                int left = 0, top = 0, right = 0, bottom = 0;
                it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
                result.lines.append(Line{QString(), normalised(left, top, right, bottom, size), {}});
                line = &result.lines.last();
            }
            const QString text = takeText(it->GetUTF8Text(tesseract::RIL_WORD));
            if (text.isEmpty())
                continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom);
            line->words.append(Word{text, normalised(left, top, right, bottom, size), it->Confidence(tesseract::RIL_WORD)});
        } while (it->Next(tesseract::RIL_WORD));
    }
    api.Clear();

    // Lines whose words were all blank carry nothing.
    result.lines.removeIf([](const Line &line) { return line.words.isEmpty(); });
    for (Line &line : result.lines) {
        QStringList words;
        for (const Word &word : line.words)
            words.append(word.text);
        line.text = words.join(u' ');
    }
    return result;
}

namespace TextRecognition {

namespace {
Outcome<Result> recognizeOnce(const QImage &image)
{
    auto recognizer = TextRecognizer::create();
    if (!recognizer)
        return std::unexpected(recognizer.error());
    return (*recognizer)->recognize(image);
}
} // namespace

QCoro::Task<Outcome<Result>> recognizeText(QImage image)
{
    // A named future: GCC 12 mishandles temporaries inside a co_await expression.
    QFuture<Outcome<Result>> recognition = QtConcurrent::run(&recognizeOnce, std::move(image));
    co_return co_await recognition;
}

} // namespace TextRecognition
