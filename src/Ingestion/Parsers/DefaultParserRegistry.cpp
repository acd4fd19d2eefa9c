// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/DefaultParserRegistry.h"

#include "Ingestion/Parsers/AIEnhancedPDFParser.h"
#include "Ingestion/Parsers/DOCXParser.h"
#include "Ingestion/Parsers/HTMLParser.h"
#include "Ingestion/Parsers/PPTXParser.h"
#include "Ingestion/Parsers/PlainTextParser.h"

namespace {

QSet<QString> setOf(std::initializer_list<const char *> items)
{
    QSet<QString> set;
    for (const char *item : items)
        set.insert(QString::fromLatin1(item));
    return set;
}

} // namespace

DefaultParserRegistry::DefaultParserRegistry()
{
    m_parsers.push_back(std::make_unique<AIEnhancedPDFParser>(setOf({"pdf"}), setOf({"application/pdf"})));
    m_parsers.push_back(std::make_unique<HTMLParser>(setOf({"html", "htm"}), setOf({"text/html", "application/xhtml+xml"})));
    m_parsers.push_back(std::make_unique<DOCXParser>(
        setOf({"docx"}), setOf({"application/vnd.openxmlformats-officedocument.wordprocessingml.document"})));
    m_parsers.push_back(std::make_unique<PPTXParser>(
        setOf({"pptx"}), setOf({"application/vnd.openxmlformats-officedocument.presentationml.presentation"})));
    m_parsers.push_back(std::make_unique<PlainTextParser>(
        setOf({"txt", "md", "markdown", "csv", "tsv", "json", "xml", "yaml", "yml", "py", "java", "c", "cpp",
               "h", "hpp", "swift", "js", "ts", "r", "css", "sql", "sh", "bash", "zsh", "rb", "go", "rs", "kt",
               "tex", "latex", "bib", "log", "ini", "cfg", "conf", "env", "rtf"}),
        setOf({"text/plain", "text/markdown", "text/csv", "text/tab-separated-values", "application/json",
               "application/xml", "text/xml", "application/x-yaml", "text/yaml", "text/x-python", "text/x-java",
               "text/x-c", "text/x-swift", "application/javascript", "text/javascript", "text/css",
               "application/rtf", "text/rtf"})));
}

const ContentParser *DefaultParserRegistry::parser(const QString &filename, const std::optional<QString> &mimeType) const
{
    for (const auto &candidate : m_parsers) {
        if (candidate->canParse(filename, mimeType))
            return candidate.get();
    }
    return nullptr;
}

std::vector<const ContentParser *> DefaultParserRegistry::allParsers() const
{
    std::vector<const ContentParser *> parsers;
    for (const auto &parser : m_parsers)
        parsers.push_back(parser.get());
    return parsers;
}
