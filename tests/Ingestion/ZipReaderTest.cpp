// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "IngestionTestSupport.h"

#include "Ingestion/Zip/ZipReader.h"

#include <gtest/gtest.h>

using namespace IngestionTest;

namespace {

QByteArray xml(const char *text)
{
    return QByteArray("<?xml version=\"1.0\"?><r>") + text + "</r>";
}

TEST(ZipReader, selectsXmlPartsUnderThePrefix)
{
    ZipWriter zip;
    zip.add({QStringLiteral("[Content_Types].xml"), xml("types")});
    zip.add({QStringLiteral("word/document.xml"), xml("body")});
    zip.add({QStringLiteral("word/styles.xml"), xml("styles"), false}); // stored
    zip.add({QStringLiteral("word/_rels/document.xml.rels"), xml("rels")});
    zip.add({QStringLiteral("word/media/image1.png"), "\x89PNG"});
    zip.add({QStringLiteral("WORD/upper.xml"), xml("case")});
    zip.add({QStringLiteral("ppt/slideLayouts/slideLayout1.xml"), xml("layout")});

    const auto parts = ZipReader::extractXMLFiles(zip.build(), QStringLiteral("word/"));
    EXPECT_EQ(parts.size(), 2);
    EXPECT_EQ(parts.value(QStringLiteral("word/document.xml")), xml("body"));
    EXPECT_EQ(parts.value(QStringLiteral("word/styles.xml")), xml("styles"));
    EXPECT_TRUE(ZipReader::extractXMLFiles(zip.build(), QStringLiteral("ppt/slides/")).isEmpty());
}

TEST(ZipReader, readsStreamedEntriesThroughTheCentralDirectory)
{
    // Sizes only in data descriptors, zeros in the local headers: what streaming writers (and
    // LibreOffice) produce.
    ZipWriter zip;
    zip.add({QStringLiteral("word/document.xml"), xml("streamed body"), true, true});
    zip.add({QStringLiteral("word/footer1.xml"), xml("streamed footer"), false, true});
    const auto parts = ZipReader::extractXMLFiles(zip.build(), QStringLiteral("word/"));
    EXPECT_EQ(parts.value(QStringLiteral("word/document.xml")), xml("streamed body"));
    EXPECT_EQ(parts.value(QStringLiteral("word/footer1.xml")), xml("streamed footer"));
}

TEST(ZipReader, keepsWhatPrecedesDamage)
{
    ZipWriter zip;
    ZipEntry broken{QStringLiteral("word/broken.xml"), xml("never")};
    broken.rawData = QByteArray("\xFF\xFF\xFF\xFF garbage that is not deflate", 32);
    zip.add(broken);
    zip.add({QStringLiteral("word/document.xml"), xml("kept")});
    zip.add({QStringLiteral("word/document.xml"), xml("later copy wins")});
    const QByteArray archive = zip.build();

    auto parts = ZipReader::extractXMLFiles(archive, QStringLiteral("word/"));
    EXPECT_FALSE(parts.contains(QStringLiteral("word/broken.xml")));
    EXPECT_EQ(parts.value(QStringLiteral("word/document.xml")), xml("later copy wins"));

    // Cut short (no central directory left): the local headers still give the complete entries.
    ZipWriter two;
    two.add({QStringLiteral("word/document.xml"), xml("first")});
    two.add({QStringLiteral("word/footer1.xml"), xml("second, cut off")});
    const QByteArray whole = two.build(false);
    parts = ZipReader::extractXMLFiles(whole.left(whole.size() - 10), QStringLiteral("word/"));
    EXPECT_EQ(parts.keys(), QStringList{QStringLiteral("word/document.xml")});
}

TEST(ZipReader, survivesMalformedInput)
{
    const QByteArray inputs[] = {
        QByteArray(),
        QByteArray(31, '\0'),
        QByteArray("PK\x03\x04", 4),
        QByteArray("PK\x05\x06", 4) + QByteArray(18, '\xFF'), // directory pointing past the end
        QByteArray("not a zip archive at all"),
    };
    for (const QByteArray &input : inputs)
        EXPECT_TRUE(ZipReader::extractXMLFiles(input, QStringLiteral("word/")).isEmpty());
}

TEST(ZipReader, skipsEncryptedAndUnknownMethodEntries)
{
    ZipWriter zip;
    ZipEntry encrypted{QStringLiteral("word/document.xml"), xml("secret"), false};
    encrypted.extraFlags = 0x0001;
    zip.add(encrypted);
    ZipEntry bzip{QStringLiteral("word/other.xml"), xml("bzip2")};
    bzip.deflate = false;
    zip.add(bzip);
    QByteArray archive = zip.build();
    // Re-label the second entry's method (local and central header) as 12 (bzip2).
    const qsizetype second = archive.indexOf("PK\x03\x04", 1);
    archive[second + 8] = 12;
    const qsizetype central = archive.lastIndexOf("PK\x01\x02");
    archive[central + 10] = 12;
    EXPECT_TRUE(ZipReader::extractXMLFiles(archive, QStringLiteral("word/")).isEmpty());
}

TEST(ZipReader, capsEachEntryAndTheWholeArchive)
{
    const ZipReader::Limits limits{1024 * 1024, 1536 * 1024};

    // Declares 4 GiB: refused from the directory alone, before any inflating.
    ZipWriter declared;
    ZipEntry huge{QStringLiteral("word/document.xml"), xml("small really")};
    huge.declaredSize = 0xFFFFFFF0ll;
    declared.add(huge);
    EXPECT_TRUE(ZipReader::extractXMLFiles(declared.build(), QStringLiteral("word/")).isEmpty());

    // Declares little but inflates to 8 MiB: inflating stops at the cap and the entry is dropped.
    ZipWriter bomb;
    ZipEntry lie{QStringLiteral("word/document.xml"), QByteArray(8 * 1024 * 1024, ' ')};
    lie.declaredSize = 100;
    bomb.add(lie);
    bomb.add({QStringLiteral("word/footer1.xml"), xml("fine")});
    auto parts = ZipReader::extractXMLFiles(bomb.build(), QStringLiteral("word/"), limits);
    EXPECT_EQ(parts.keys(), QStringList{QStringLiteral("word/footer1.xml")});

    // Two entries of 1 MiB fit one by one but not together.
    ZipWriter many;
    many.add({QStringLiteral("word/a.xml"), QByteArray(1000 * 1024, 'a')});
    many.add({QStringLiteral("word/b.xml"), QByteArray(1000 * 1024, 'b')});
    parts = ZipReader::extractXMLFiles(many.build(), QStringLiteral("word/"), limits);
    EXPECT_EQ(parts.size(), 1);
}

TEST(ZipReader, inflatesAStreamThatUnderstatesItsSize)
{
    const QByteArray content = QByteArray(50000, 'x') + "end";
    ZipWriter zip;
    ZipEntry understated{QStringLiteral("word/document.xml"), content};
    understated.declaredSize = 10;
    zip.add(understated);
    EXPECT_EQ(ZipReader::extractXMLFiles(zip.build(), QStringLiteral("word/")).value(QStringLiteral("word/document.xml")),
              content);
}

TEST(ZipReader, readsZip64Archives)
{
    for (const bool streamed : {false, true}) {
        ZipWriter zip;
        zip.add({QStringLiteral("word/document.xml"), xml("sixty-four"), true, streamed});
        zip.add({QStringLiteral("word/footer1.xml"), xml("stored"), false, streamed});
        const auto parts = ZipReader::extractXMLFiles(zip.build(true, true), QStringLiteral("word/"));
        EXPECT_EQ(parts.value(QStringLiteral("word/document.xml")), xml("sixty-four")) << streamed;
        EXPECT_EQ(parts.value(QStringLiteral("word/footer1.xml")), xml("stored")) << streamed;
    }
    // Without its directory, the local headers' ZIP64 sizes still lead from entry to entry.
    ZipWriter cut;
    cut.add({QStringLiteral("word/document.xml"), xml("first")});
    cut.add({QStringLiteral("word/footer1.xml"), xml("second")});
    EXPECT_EQ(ZipReader::extractXMLFiles(cut.build(false, true), QStringLiteral("word/")).size(), 2);

    // Info-ZIP's ZIP64 form of a LibreOffice document holds the same parts.
    const auto repacked = ZipReader::extractXMLFiles(fixture(QStringLiteral("study-guide-zip64.docx")), QStringLiteral("word/"));
    const auto original = ZipReader::extractXMLFiles(fixture(QStringLiteral("study-guide.docx")), QStringLiteral("word/"));
    EXPECT_FALSE(original.isEmpty());
    EXPECT_EQ(repacked, original);
}

TEST(ZipReader, saysWhySelectedEntriesWereNotRead)
{
    const ZipReader::Limits limits{1024, 1536};
    ZipWriter zip;
    ZipEntry encrypted{QStringLiteral("word/encrypted.xml"), xml("secret"), false};
    encrypted.extraFlags = 0x0001;
    zip.add(encrypted);
    ZipEntry corrupt{QStringLiteral("word/corrupt.xml"), xml("never")};
    corrupt.rawData = QByteArray("\xFF\xFF\xFF\xFF not deflate");
    zip.add(corrupt);
    zip.add({QStringLiteral("word/big.xml"), QByteArray(2000, 'b')});           // over one entry's cap
    ZipEntry bomb{QStringLiteral("word/bomb.xml"), QByteArray(5000, 'x')};       // claims less than it holds
    bomb.declaredSize = 10;
    zip.add(bomb);
    zip.add({QStringLiteral("word/a.xml"), QByteArray(1000, 'a')});
    zip.add({QStringLiteral("word/b.xml"), QByteArray(1000, 'b')});              // fits alone, not after a.xml
    zip.add({QStringLiteral("word/unread.xml"), QByteArray(5000, 'u')});         // not selected: never looked at
    QByteArray archive = zip.build();
    // Re-label one entry's method (local and central header) as 12 (bzip2).
    ZipWriter bzip;
    bzip.add({QStringLiteral("word/bzip2.xml"), xml("bzip2"), false});
    QByteArray other = bzip.build();
    other[8] = 12;
    other[other.lastIndexOf("PK\x01\x02") + 10] = 12;

    const auto select = [](const QString &name) { return name != u"word/unread.xml"; };
    const auto result = ZipReader::extract(archive, select, limits);
    EXPECT_EQ(result.files.keys(), QStringList{QStringLiteral("word/a.xml")});
    const QHash<QString, ZipReader::Refusal> expected{
        {QStringLiteral("word/encrypted.xml"), ZipReader::Refusal::encrypted},
        {QStringLiteral("word/corrupt.xml"), ZipReader::Refusal::damaged},
        {QStringLiteral("word/big.xml"), ZipReader::Refusal::overSizeCap},
        {QStringLiteral("word/bomb.xml"), ZipReader::Refusal::overSizeCap},
        {QStringLiteral("word/b.xml"), ZipReader::Refusal::archiveTooLarge},
    };
    EXPECT_EQ(result.refused, expected);
    EXPECT_EQ(ZipReader::extract(other, select).refused.value(QStringLiteral("word/bzip2.xml")),
              ZipReader::Refusal::unsupportedMethod);

    EXPECT_EQ(ZipReader::describe(QStringLiteral("word/document.xml"), ZipReader::Refusal::overSizeCap),
              QStringLiteral("word/document.xml is over the size cap"));
    EXPECT_EQ(ZipReader::describe(QStringLiteral("word/footer1.xml"), ZipReader::Refusal::archiveTooLarge),
              QStringLiteral("archive too large to read word/footer1.xml"));
}

TEST(ZipReader, readsTheStreamedLibreOfficeDocument)
{
    const auto parts = ZipReader::extractXMLFiles(fixture(QStringLiteral("lecture-streamed.docx")), QStringLiteral("word/"));
    EXPECT_TRUE(parts.contains(QStringLiteral("word/document.xml")));
    EXPECT_TRUE(parts.contains(QStringLiteral("word/styles.xml")));
}

} // namespace
