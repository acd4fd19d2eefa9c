// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Parsers/ParserError.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>
#include <expected>
#include <optional>
#include <stop_token>

using ParseResult = std::expected<QString, ParserError>;

// One document format: which files it accepts and how their bytes become plain text.
// Parsers are immutable after construction and may be used from any thread at once.
class ContentParser
{
public:
    ContentParser(QSet<QString> extensions, QSet<QString> contentTypes);
    virtual ~ContentParser() = default;

    const QSet<QString> &supportedExtensions() const { return m_extensions; }
    const QSet<QString> &supportedContentTypes() const { return m_contentTypes; }

    // Accepts by the lower-cased extension of the file name's last component, else by the whole
    // lower-cased MIME type (parameters such as a charset are not removed).
    bool canParse(const QString &filename, const std::optional<QString> &mimeType) const;

    // Synchronous parse: call it off the main thread (documents can be large).
    virtual ParseResult parse(const QByteArray &data, const QString &filename) const = 0;

    // The same, ending early with `ParserError::cancelled` once `stop` is requested. Parsers
    // whose work is long (PDF) look at it between pages; the quick ones finish regardless.
    virtual ParseResult parseCancellable(const QByteArray &data, const QString &filename, std::stop_token stop) const;

    // The parse for callers on the main thread: the work runs on the thread pool and the caller
    // is resumed on its own thread with the result. Await it from the main thread; request
    // `stop` to end it early (a sign-out, a cleared course).
    virtual QCoro::Task<ParseResult> parseAsync(QByteArray data, QString filename, std::stop_token stop = {}) const;

    // The lower-cased extension of the last path component ("" when it has no dot).
    static QString lowercaseExtension(const QString &filename);

private:
    QSet<QString> m_extensions;
    QSet<QString> m_contentTypes;
};
