// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Prints the app's text of one document, as its parsers make it:
//   ingestion_extract <file.pdf|file.docx|file.pptx|file.html|file.txt>
// The process counterpart of pdftotext, pandoc and docx2txt in compare.py: built from the parser
// sources alone (Qt Core, poppler, zlib), so its start-up is a command-line tool's, not the app's.
// Built as ingestion_extract_registry it takes the app's real path instead: the parser registry,
// whose PDF parser checks the text for lost mathematics after the parse (linked with the app's
// ingestion library).
#ifdef EXTRACT_THROUGH_REGISTRY
#include "Ingestion/Parsers/DefaultParserRegistry.h"
#endif
#include "Ingestion/Parsers/DOCXParser.h"
#include "Ingestion/Parsers/HTMLParser.h"
#include "Ingestion/Parsers/PDFParser.h"
#include "Ingestion/Parsers/PPTXParser.h"
#include "Ingestion/Parsers/PlainTextParser.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.vemparisto.*=false"));
    if (argc != 2) {
        std::fputs("usage: ingestion_extract <file>\n", stderr);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray data = file.readAll();

    const QString extension = ContentParser::lowercaseExtension(path);
    ParseResult result = std::unexpected(ParserError::unsupportedFormat(extension));
#ifdef EXTRACT_THROUGH_REGISTRY
    const DefaultParserRegistry registry;
    if (const ContentParser *parser = registry.parser(path, std::nullopt))
        result = parser->parse(data, path);
#else
    if (extension == u"pdf")
        result = PDFParser().parse(data, path);
    else if (extension == u"docx")
        result = DOCXParser({extension}, {}).parse(data, path);
    else if (extension == u"pptx")
        result = PPTXParser({extension}, {}).parse(data, path);
    else if (extension == u"html" || extension == u"htm")
        result = HTMLParser({extension}, {}).parse(data, path);
    else
        result = PlainTextParser({extension}, {}).parse(data, path);
#endif
    if (!result) {
        std::fprintf(stderr, "%s\n", qPrintable(result.error().message()));
        return 1;
    }
    std::fputs(result->toUtf8().constData(), stdout);
    return 0;
}
