// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <memory>
#include <optional>

// Finished transcriptions on disk, one UTF-8 file per key ("ocr_cache/<key>.txt" in the data
// folder), so a document is transcribed once. Entries never expire. Safe from any thread.
class OCRCache
{
public:
    static OCRCache &shared();
    static void setSharedForTesting(std::unique_ptr<OCRCache> cache);

    // Creates the folder; a failure is ignored (reads then find nothing, writes log).
    explicit OCRCache(QString cacheDirectory);

    QString cacheDirectory() const { return m_directory; }

    std::optional<QString> lookup(const QString &key) const;
    void store(const QString &key, const QString &text) const;

    // The cache key of a document: SHA-256 of its bytes, 64 lower-case hex digits.
    static QString keyFor(const QByteArray &pdfBytes);

private:
    QString entryPath(const QString &key) const;
    QString m_directory;
};
