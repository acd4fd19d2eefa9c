// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "IngestionTestSupport.h"

#include "Ingestion/Parsers/PDFParser.h"

#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

using namespace IngestionTest;

namespace {

TEST(PDFParser, cleanTextJoinsHyphenatedWordsAndTidiesSpacing)
{
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("equa-\ntion"), QStringLiteral("equation")},
        {QStringLiteral("equa- \n  tion"), QStringLiteral("equation")},
        {QStringLiteral("equa-\nTion"), QStringLiteral("equa-\nTion")}, // capital after the break
        {QStringLiteral("x-\n2"), QStringLiteral("x-\n2")},             // digit
        {QStringLiteral("well-known word"), QStringLiteral("well-known word")},
        {QStringLiteral("a\n\n\n\nb"), QStringLiteral("a\n\nb")},
        {QStringLiteral("a \t  b"), QStringLiteral("a b")},
        {QStringLiteral("a\fb"), QStringLiteral("a\n\nb")},
        // Line breaks are limited before form feeds become breaks; blanks end a run of breaks.
        {QStringLiteral("a\n\n\n\fb"), QStringLiteral("a\n\n\n\nb")},
        {QStringLiteral("a\n \n\nb"), QStringLiteral("a\n \n\nb")},
        {QStringLiteral("a\t\n\t\n\t\n\tb"), QStringLiteral("a \n \n \n b")},
        {QStringLiteral("  padded \n"), QStringLiteral("padded")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PDFParser::cleanText(c.in), c.out) << c.in.toStdString();
}

TEST(PDFParser, readsTheTextLayerOfARealDocument)
{
    const auto text = PDFParser().parse(fixture(QStringLiteral("lecture.pdf")), QStringLiteral("lecture.pdf"));
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->contains(QStringLiteral("Membrane Transport")));
    EXPECT_TRUE(text->contains(QStringLiteral("Sodium-potassium pump")));
    EXPECT_FALSE(text->contains(u'\r'));
}

TEST(PDFParser, undoesLigaturesAndLineEndHyphens)
{
    const auto text = PDFParser().parse(fixture(QStringLiteral("ligatures.pdf")), QStringLiteral("ligatures.pdf"));
    ASSERT_TRUE(text.has_value());
    const QString flat = QString(*text).replace(u'\n', u' ');
    for (const char *word : {"first", "official", "field", "affiliated", "efficient", "workflows", "Fluffy",
                             "snowflakes", "communication", "significant", "infrastructure", "chloroplast",
                             "electrochemical"})
        EXPECT_TRUE(flat.contains(QString::fromLatin1(word))) << word << " in:\n" << text->toStdString();
}

TEST(PDFParser, saysWhatIsWrongWithAPdfItCannotRead)
{
    // A scan has pages but no text layer: said as such, not as "no text content".
    EXPECT_EQ(PDFParser().parse(fixture(QStringLiteral("scanned.pdf")), QStringLiteral("scan.pdf")).error(),
              ParserError::noTextLayer());
    // Bytes the library cannot open: said as what the student can do something about.
    const QByteArray lecture = fixture(QStringLiteral("lecture.pdf"));
    const struct
    {
        const char *what;
        QByteArray bytes;
        QString detail;
    } unreadable[] = {
        {"empty", QByteArray(), QStringLiteral("the file is empty; download it again")},
        {"cut in half", lecture.first(lecture.size() / 2), QStringLiteral("the PDF is cut off before its end; download it again")},
        {"cut after its header", lecture.first(400), QStringLiteral("the PDF is cut off before its end; download it again")},
        {"a Word file", fixture(QStringLiteral("lecture.docx")),
         QStringLiteral("the file is not a PDF, although its name or type says so")},
        {"a web page", QByteArray("<!DOCTYPE html><html><body>Sign in</body></html>"),
         QStringLiteral("the file is not a PDF, although its name or type says so")},
        {"whole but damaged", QByteArray("%PDF-1.4\n1 0 obj << /Type /Catalog >> garbage\n%%EOF\n"),
         QStringLiteral("the PDF is damaged and cannot be read; download it again or ask for a new copy")},
    };
    for (const auto &c : unreadable) {
        const ParseResult result = PDFParser().parse(c.bytes, QStringLiteral("a.pdf"));
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_EQ(result.error(), ParserError::corruptedData(c.detail)) << c.what;
        EXPECT_FALSE(result.error().message().contains(QStringLiteral("PDFDocument"))) << c.what;
    }
    EXPECT_EQ(PDFParser().parse(encryptPdf(fixture(QStringLiteral("lecture.pdf")), "secret"), QStringLiteral("a.pdf")).error(),
              ParserError::unsupportedFormat(QStringLiteral("the PDF is protected by a password")));
    // Encrypted with an empty user password (only the owner's rights restricted): it reads.
    EXPECT_TRUE(PDFParser().parse(encryptPdf(fixture(QStringLiteral("lecture.pdf")), ""), QStringLiteral("a.pdf")).has_value());
    EXPECT_EQ(PDFParser::pageCount(fixture(QStringLiteral("scanned.pdf"))), 1);
    EXPECT_FALSE(PDFParser::pageCount("%PDF-1.4 truncated").has_value());
}

TEST(PDFParser, readsLongDocumentsOnSeveralThreadsInPageOrder)
{
    // 48 pages of three different documents: pages shared among threads must come back in order.
    const QByteArray book = joinPdfs({fixture(QStringLiteral("lecture.pdf")), fixture(QStringLiteral("ligatures.pdf")),
                                      fixture(QStringLiteral("eigenvalues.pdf"))},
                                     16);
    const ParseResult oneThread = PDFParser(1).parse(book, QStringLiteral("book.pdf"));
    ASSERT_TRUE(oneThread.has_value());
    EXPECT_EQ(PDFParser(4).parse(book, QStringLiteral("book.pdf")), oneThread);
    EXPECT_EQ(PDFParser().parse(book, QStringLiteral("book.pdf")), oneThread);

    // Several documents at once, each spread over helpers of one shared pool: every result whole.
    QList<QFuture<ParseResult>> parses;
    for (int i = 0; i < 6; ++i)
        parses.append(QtConcurrent::run([&book] { return PDFParser(3).parse(book, QStringLiteral("book.pdf")); }));
    for (auto &parse : parses)
        EXPECT_EQ(parse.result(), oneThread);
}

TEST(PDFParser, stopsWhenCancelled)
{
    const QByteArray lecture = fixture(QStringLiteral("lecture.pdf"));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(PDFParser().parseCancellable(lecture, QStringLiteral("a.pdf"), stop.get_token()).error(), ParserError::cancelled());
    EXPECT_EQ(QCoro::waitFor(PDFParser().parseAsync(lecture, QStringLiteral("a.pdf"), stop.get_token())).error(),
              ParserError::cancelled());
    EXPECT_TRUE(PDFParser().parseCancellable(lecture, QStringLiteral("a.pdf"), std::stop_source().get_token()).has_value());
}

TEST(PDFParser, skipsPagesWithoutTextAndSeparatesTheRestByABlankLine)
{
    const QByteArray lecture = fixture(QStringLiteral("lecture.pdf"));
    const QByteArray ligatures = fixture(QStringLiteral("ligatures.pdf"));
    const QByteArray threePages = joinPdfs({lecture, fixture(QStringLiteral("scanned.pdf")), ligatures});
    ASSERT_EQ(PDFParser::pageCount(threePages), 3);
    const QString expected = PDFParser().parse(lecture, QString()).value() + QStringLiteral("\n\n")
        + PDFParser().parse(ligatures, QString()).value();
    EXPECT_EQ(PDFParser().parse(threePages, QStringLiteral("three.pdf")).value(), expected);
}

TEST(PDFParser, parsesOffTheMainThreadThroughParseAsync)
{
    const PDFParser parser;
    const auto text = QCoro::waitFor(parser.parseAsync(fixture(QStringLiteral("lecture.pdf")), QStringLiteral("lecture.pdf")));
    EXPECT_EQ(text, parser.parse(fixture(QStringLiteral("lecture.pdf")), QStringLiteral("lecture.pdf")));
}

} // namespace
