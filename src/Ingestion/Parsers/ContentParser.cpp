// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/ContentParser.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

ContentParser::ContentParser(QSet<QString> extensions, QSet<QString> contentTypes)
    : m_extensions(std::move(extensions))
    , m_contentTypes(std::move(contentTypes))
{
}

QString ContentParser::lowercaseExtension(const QString &filename)
{
    const qsizetype slash = filename.lastIndexOf(u'/');
    const QString lastComponent = slash >= 0 ? filename.mid(slash + 1) : filename;
    const qsizetype dot = lastComponent.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    return lastComponent.mid(dot + 1).toLower();
}

bool ContentParser::canParse(const QString &filename, const std::optional<QString> &mimeType) const
{
    if (m_extensions.contains(lowercaseExtension(filename)))
        return true;
    if (!mimeType)
        return false;
    return m_contentTypes.contains(mimeType->toLower());
}

ParseResult ContentParser::parseCancellable(const QByteArray &data, const QString &filename, std::stop_token stop) const
{
    if (stop.stop_requested())
        return std::unexpected(ParserError::cancelled());
    return parse(data, filename);
}

QCoro::Task<ParseResult> ContentParser::parseAsync(QByteArray data, QString filename, std::stop_token stop) const
{
    if (stop.stop_requested())
        co_return std::unexpected(ParserError::cancelled());
    // The parser outlives the call (the registry owns it); the bytes travel by value.
    co_return co_await QtConcurrent::run(
        [](const ContentParser *parser, QByteArray bytes, QString name, std::stop_token token) {
            return parser->parseCancellable(bytes, name, token);
        },
        this, std::move(data), std::move(filename), std::move(stop));
}
