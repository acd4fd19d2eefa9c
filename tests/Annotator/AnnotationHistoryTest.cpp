// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "AnnotatorTestSupport.h"
#include "Annotator/AnnotationHistoryStore.h"
#include "Platform/AtomicFile.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

AnnotationHistoryEntry goldenEntry()
{
    AnnotationHistoryEntry entry;
    entry.id = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    entry.fileName = QStringLiteral("Week 3/Reading \"draft\"");
    entry.provider = QStringLiteral("Claude");
    entry.style = QStringLiteral("critical");
    entry.annotationCount = 2;
    entry.date = QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26, 500), Qt::UTC);
    entry.pdfBookmark = AnnotationHistoryEntry::bookmarkFor(QStringLiteral("/home/student/Readings/week3.pdf"));
    entry.annotations = {
        {QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4071-8293-a4b5c6d7e8f9")), "keyIdea",
         "Evaporation is the process", QString::fromUtf8("I think this is the core claim — the rest builds on it."),
         "Page 1", 0},
        {QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555")), "question", "and/or",
         QString::fromUtf8("Why é?"), "Page 2-Page 3", 1},
    };
    return entry;
}

AnnotationHistoryEntry entryDated(const QDateTime &date, const QString &name)
{
    AnnotationHistoryEntry entry = goldenEntry();
    entry.id = QUuid::createUuid();
    entry.date = date;
    entry.fileName = name;
    return entry;
}

void writeBytes(const QString &path, qsizetype size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

} // namespace

TEST(AnnotationHistory, FileMatchesTheGoldenFileByteForByte)
{
    const QByteArray golden = readAll(dataFile("history-entry.json"));
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(goldenEntry().encoded(), golden);
    EXPECT_EQ(AnnotationHistoryEntry::fileNameFor(goldenEntry().id), "6F9619FF-8B86-D011-B42D-00C04FC964FF.json");

    const auto decoded = AnnotationHistoryEntry::decoded(golden);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, goldenEntry());
}

TEST(AnnotationHistory, ReadingIsStrictExceptForTheBookmark)
{
    const QByteArray golden = readAll(dataFile("history-entry.json"));
    AnnotationHistoryEntry withoutBookmark = goldenEntry();
    withoutBookmark.pdfBookmark.reset();
    EXPECT_FALSE(withoutBookmark.encoded().contains("pdfBookmark"));
    EXPECT_EQ(AnnotationHistoryEntry::decoded(withoutBookmark.encoded()), withoutBookmark);

    auto json = QString::fromUtf8(golden);
    EXPECT_TRUE(AnnotationHistoryEntry::decoded(
        json.replace(R"("pdfBookmark":"L2hvbWUvc3R1ZGVudC9SZWFkaW5ncy93ZWVrMy5wZGY=")", R"("pdfBookmark":null)").toUtf8()));

    const std::pair<const char *, const char *> broken[] = {
        {R"("provider":"Claude",)", ""},                 // a required key missing
        {R"("annotationCount":2)", R"("annotationCount":"2")"}, // wrong JSON type
        {R"("order":1)", R"("order":1.5)"},
        {R"("pageHint":"Page 1",)", ""},
        {R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF")", R"("id":"not a uuid")"},
        {R"("date":795193766.5)", R"("date":"2026-03-14")"},
    };
    for (const auto &[from, to] : broken) {
        QString text = QString::fromUtf8(golden);
        ASSERT_TRUE(text.contains(QString::fromUtf8(from))) << from;
        text.replace(QString::fromUtf8(from), QString::fromUtf8(to));
        EXPECT_FALSE(AnnotationHistoryEntry::decoded(text.toUtf8())) << from;
    }
    // Unknown keys are ignored; the count is not compared with the list.
    QString extra = QString::fromUtf8(golden);
    extra.replace(R"("annotationCount":2)", R"("annotationCount":7,"colour":"blue")");
    EXPECT_TRUE(AnnotationHistoryEntry::decoded(extra.toUtf8()));
}

// The model that wrote a run's notes is kept beside the provider asked for; entries written
// before it was kept (the golden file) name the provider's model.
TEST(AnnotationHistory, TheReportedModelIsKeptAndOlderEntriesNameTheProvidersModel)
{
    const auto older = AnnotationHistoryEntry::decoded(readAll(dataFile("history-entry.json")));
    ASSERT_TRUE(older);
    EXPECT_TRUE(older->model.isEmpty());
    EXPECT_EQ(older->modelText(), "claude-sonnet-4-6");

    AnnotationHistoryEntry entry = goldenEntry();
    entry.model = QStringLiteral("offline-standard");
    EXPECT_TRUE(entry.encoded().contains(R"("model":"offline-standard")"));
    const auto decoded = AnnotationHistoryEntry::decoded(entry.encoded());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, entry);
    EXPECT_EQ(decoded->modelText(), "offline-standard");
    QString wrongType = QString::fromUtf8(entry.encoded());
    wrongType.replace(R"("model":"offline-standard")", R"("model":7)");
    EXPECT_FALSE(AnnotationHistoryEntry::decoded(wrongType.toUtf8()));

    QTemporaryDir folder;
    ASSERT_TRUE(AnnotationHistoryStore::writeEntry(folder.path(), entry));
    AnnotationHistoryStore store(folder.path());
    ASSERT_EQ(store.count(), 1);
    EXPECT_EQ(store.data(store.index(0), AnnotationHistoryStore::ModelRole).toString(), "offline-standard");
}

TEST(AnnotationHistory, StoreLoadsNewestFirstAndLeavesUnreadableFilesInPlace)
{
    QTemporaryDir folder;
    const QDateTime base(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
    const auto older = entryDated(base, "older");
    const auto newest = entryDated(base.addDays(2), "newest");
    const auto middle = entryDated(base.addDays(1), "middle");
    for (const auto &entry : {older, newest, middle})
        ASSERT_TRUE(AnnotationHistoryStore::writeEntry(folder.path(), entry));
    const QString unreadable = folder.filePath("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE.json");
    ASSERT_TRUE(AtomicFile::write(unreadable, "{\"id\":"));
    ASSERT_TRUE(AtomicFile::write(folder.filePath("notes.json"), readAll(dataFile("history-entry.json"))));

    AnnotationHistoryStore store(folder.path());
    ASSERT_EQ(store.entries().size(), 3);
    EXPECT_EQ(store.entries().at(0).fileName, "newest");
    EXPECT_EQ(store.entries().at(1).fileName, "middle");
    EXPECT_EQ(store.entries().at(2).fileName, "older");
    EXPECT_TRUE(QFile::exists(unreadable));
    EXPECT_EQ(QFileInfo(folder.filePath(AnnotationHistoryEntry::fileNameFor(newest.id))).permissions()
                  & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
}

TEST(AnnotationHistory, DeleteAndClearTouchOnlyListedEntries)
{
    QTemporaryDir folder;
    const auto a = entryDated(QDateTime::currentDateTimeUtc(), "a");
    const auto b = entryDated(QDateTime::currentDateTimeUtc().addSecs(-60), "b");
    ASSERT_TRUE(AnnotationHistoryStore::writeEntry(folder.path(), a));
    ASSERT_TRUE(AnnotationHistoryStore::writeEntry(folder.path(), b));
    const QString stray = folder.filePath("stray.txt");
    ASSERT_TRUE(AtomicFile::write(stray, "kept"));
    AnnotationHistoryStore store(folder.path());
    ASSERT_EQ(store.count(), 2);

    // An entry whose file is already gone still leaves the list.
    ASSERT_TRUE(QFile::remove(folder.filePath(AnnotationHistoryEntry::fileNameFor(a.id))));
    store.deleteEntry(a.id);
    EXPECT_EQ(store.count(), 1);
    // An identifier nobody lists removes a file of that name and leaves the list alone.
    const auto unlisted = entryDated(QDateTime::currentDateTimeUtc(), "unlisted");
    ASSERT_TRUE(AnnotationHistoryStore::writeEntry(folder.path(), unlisted));
    store.deleteEntry(unlisted.id);
    EXPECT_FALSE(QFile::exists(folder.filePath(AnnotationHistoryEntry::fileNameFor(unlisted.id))));
    EXPECT_EQ(store.count(), 1);

    store.clearAll();
    EXPECT_EQ(store.count(), 0);
    EXPECT_FALSE(QFile::exists(folder.filePath(AnnotationHistoryEntry::fileNameFor(b.id))));
    EXPECT_TRUE(QFile::exists(stray));
    store.clearAll(); // an empty list touches nothing
    EXPECT_TRUE(QFile::exists(stray));
}

TEST(AnnotationHistory, SizeTextsKeepAFullStopInAnyLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::pair<qint64, const char *> sizes[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"}, {5 * 1048576 + 104858, "5.1 MB"},
    };
    for (const auto &[bytes, text] : sizes)
        EXPECT_EQ(AnnotationHistoryStore::formatSize(bytes), QString::fromUtf8(text)) << bytes;

    QTemporaryDir folder;
    AnnotationHistoryStore missing(folder.filePath("nothing-here"));
    EXPECT_EQ(missing.storageSizeText(), "0 B");
    AnnotationHistoryStore store(folder.path());
    writeBytes(folder.filePath("stray.bin"), 1000);   // files nobody lists count too
    writeBytes(folder.filePath(".hidden"), 24);       // hidden ones as well
    EXPECT_EQ(store.storageSizeText(), "1.0 KB");
    writeBytes(folder.filePath("big.bin"), 1048576 - 1024 + 512);
    EXPECT_EQ(store.storageSizeText(), "1.0 MB");
    QLocale::setDefault(previous);
}
