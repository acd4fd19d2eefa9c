// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Transcription/OCRCache.h"

#include "Platform/AtomicFile.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <mutex>

VEMPARISTO_LOG_CATEGORY(lcOCRCache, "com.vemparisto.ingestion", "OCRCache")

namespace {

std::mutex sharedMutex;
std::unique_ptr<OCRCache> &sharedSlot()
{
    static std::unique_ptr<OCRCache> slot;
    return slot;
}

} // namespace

OCRCache &OCRCache::shared()
{
    std::lock_guard lock(sharedMutex);
    auto &slot = sharedSlot();
    if (!slot) {
        const QString folder = Paths::dataPath(QStringLiteral("ocr_cache/.keep"));
        slot = std::make_unique<OCRCache>(QFileInfo(folder).absolutePath());
    }
    return *slot;
}

void OCRCache::setSharedForTesting(std::unique_ptr<OCRCache> cache)
{
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(cache);
}

OCRCache::OCRCache(QString cacheDirectory)
    : m_directory(std::move(cacheDirectory))
{
    Paths::makePrivatePath(m_directory); // a failure shows later as a missed cache write
}

QString OCRCache::keyFor(const QByteArray &pdfBytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(pdfBytes, QCryptographicHash::Sha256).toHex());
}

QString OCRCache::entryPath(const QString &key) const
{
    return m_directory + u'/' + key + QStringLiteral(".txt");
}

std::optional<QString> OCRCache::lookup(const QString &key) const
{
    QFile file(entryPath(key));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(file.readAll());
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void OCRCache::store(const QString &key, const QString &text) const
{
    if (auto written = AtomicFile::write(entryPath(key), text.toUtf8()); !written) {
        qCInfo(lcOCRCache).noquote() << QStringLiteral("⚠️ [OCRCache] Failed to write cache entry %1: %2")
                                            .arg(key, AtomicFile::message(written.error()));
    }
}
