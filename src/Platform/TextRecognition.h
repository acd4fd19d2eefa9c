// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <QCoro/QCoroTask>
#include <expected>
#include <memory>

// Text recognition (OCR) of images: an image in, the recognised text with its lines and words out,
// each with a box in normalised image coordinates (0..1 from the top-left corner, so a caller can
// place it on whatever size it shows the image at). English, through Tesseract.
//
// A TextRecognizer holds one loaded engine (loading takes a noticeable moment, so a caller with
// many images keeps one); it is used from one thread at a time and its recognise call blocks, so
// it belongs on a worker thread. `recognizeText` does exactly that for a single image.
namespace TextRecognition {

struct Word
{
    QString text;
    QRectF box;        // normalised image coordinates
    float confidence;  // 0..100
};

struct Line
{
    QString text;      // the line's words joined by single spaces
    QRectF box;
    QList<Word> words;
};

struct Result
{
    QList<Line> lines;

    // The lines' texts, one per line, in reading order; empty when nothing was recognised.
    QString text() const;
    bool isEmpty() const { return lines.isEmpty(); }
};

enum class Error {
    engineUnavailable, // the engine or its English data could not be loaded
    invalidImage,      // a null or empty image
    recognitionFailed,
};

QString errorMessage(Error error);

template <typename T>
using Outcome = std::expected<T, Error>;

} // namespace TextRecognition

class TextRecognizer
{
public:
    static TextRecognition::Outcome<std::unique_ptr<TextRecognizer>> create();
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer &) = delete;
    TextRecognizer &operator=(const TextRecognizer &) = delete;

    // Blocks until the image is read; call it off the main thread.
    TextRecognition::Outcome<TextRecognition::Result> recognize(const QImage &image);

private:
    struct Engine;
    explicit TextRecognizer(std::unique_ptr<Engine> engine);
    std::unique_ptr<Engine> m_engine;
};

namespace TextRecognition {

// Recognises one image on a worker thread (a fresh engine each call) and resumes the caller on
// its own thread.
QCoro::Task<Outcome<Result>> recognizeText(QImage image);

} // namespace TextRecognition
