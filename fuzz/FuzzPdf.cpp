// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as a PDF course file: poppler opens and reads them (poppler itself is not
// instrumented, so its crashes show, our code's faults in full), and its text goes through our
// tidying. The tidying is also given the bytes as text directly, since few inputs get past
// poppler's checks.
#include "FuzzCheck.h"
#include "Ingestion/Parsers/PDFParser.h"

#include <poppler/cpp/poppler-document.h>

#include <memory>

namespace {

// poppler-cpp sets up its global state (font and character tables) when the first document
// opens and tears it down when the last one closes, which costs more than reading a small
// document: one document kept open for the whole run keeps it set up.
void keepPopplerReady()
{
    static const QByteArray bytes = QByteArrayLiteral(
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n");
    static const std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.constData(), int(bytes.size())));
    (void)document;
}

// What the tidied text always is: no tabs or form feeds left, blanks collapsed, nothing to trim.
void checkTidy(const QString &text)
{
    FUZZ_CHECK(!text.contains(u'\t') && !text.contains(u'\f'));
    FUZZ_CHECK(!text.contains(QStringLiteral("  ")));
    FUZZ_CHECK(text == text.trimmed());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::quietLogs();
    keepPopplerReady();
    // One reader: a long document's helper threads would only make runs differ.
    static const PDFParser parser(1);
    const QByteArray input = Fuzz::bytes(data, size);
    const auto pages = PDFParser::pageCount(input);
    if (const auto text = parser.parse(input, QStringLiteral("fuzz.pdf"))) {
        FUZZ_CHECK(pages.has_value() && *pages > 0);
        FUZZ_CHECK(!text->isEmpty());
        FUZZ_CHECK(*text == text->trimmed());
    }
    checkTidy(PDFParser::cleanText(QString::fromUtf8(input)));
    return 0;
}
