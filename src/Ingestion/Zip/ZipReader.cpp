// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Zip/ZipReader.h"

#include "Ingestion/Parsers/ParserLog.h"

#include <QStringDecoder>
#include <optional>
#include <zlib.h>

namespace {

using ZipReader::Integrity;

constexpr quint32 localHeaderSignature = 0x04034b50;
constexpr quint32 centralHeaderSignature = 0x02014b50;
constexpr quint32 endOfCentralDirectorySignature = 0x06054b50;
constexpr quint32 zip64EndSignature = 0x06064b50;
constexpr quint32 zip64LocatorSignature = 0x07064b50;
constexpr qsizetype localHeaderSize = 30;
constexpr qsizetype centralHeaderSize = 46;
constexpr qsizetype endRecordSize = 22;
constexpr qsizetype zip64LocatorSize = 20;
constexpr qsizetype zip64EndSize = 56;
constexpr qsizetype maxCommentSize = 0xFFFF;
constexpr quint16 zip64ExtraId = 0x0001;
constexpr quint32 zip64Marker32 = 0xFFFFFFFF;
constexpr quint16 zip64Marker16 = 0xFFFF;

constexpr quint16 flagEncrypted = 0x0001;
constexpr quint16 flagDataDescriptor = 0x0008;
constexpr quint16 methodStored = 0;
constexpr quint16 methodDeflate = 8;

class Bytes
{
public:
    explicit Bytes(const QByteArray &data)
        : m_data(reinterpret_cast<const uchar *>(data.constData()))
        , m_size(data.size())
    {
    }
    qsizetype size() const { return m_size; }
    bool has(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= m_size && length <= m_size - offset;
    }
    quint16 u16(qsizetype at) const { return quint16(m_data[at] | (m_data[at + 1] << 8)); }
    quint32 u32(qsizetype at) const { return quint32(u16(at)) | (quint32(u16(at + 2)) << 16); }
    quint64 u64(qsizetype at) const { return quint64(u32(at)) | (quint64(u32(at + 4)) << 32); }
    QByteArrayView view(qsizetype at, qsizetype length) const
    {
        return QByteArrayView(reinterpret_cast<const char *>(m_data + at), length);
    }

private:
    const uchar *m_data;
    qsizetype m_size;
};

struct EntryRecord
{
    QString name;
    quint16 flags = 0;
    quint16 method = 0;
    quint64 compressedSize = 0;
    quint64 uncompressedSize = 0;
    qint64 dataOffset = 0;
};

QString decodeName(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = decoder.decode(bytes);
    return decoder.hasError() ? QString() : name;
}

// The data of the ZIP64 extra block (id 0x0001) in an extra field, if there is one.
std::optional<std::pair<qsizetype, qsizetype>> findZip64Extra(const Bytes &bytes, qsizetype at, qsizetype length)
{
    const qsizetype end = at + length;
    while (at + 4 <= end) {
        const quint16 id = bytes.u16(at);
        const quint16 size = bytes.u16(at + 2);
        if (at + 4 + size > end)
            break;
        if (id == zip64ExtraId)
            return std::pair{at + 4, qsizetype(size)};
        at += 4 + size;
    }
    return std::nullopt;
}

// Reads the next 8-byte value of a ZIP64 extra block, moving `at` on; nothing when it is short.
std::optional<quint64> nextZip64Value(const Bytes &bytes, qsizetype &at, qsizetype end)
{
    if (at + 8 > end)
        return std::nullopt;
    const quint64 value = bytes.u64(at);
    at += 8;
    return value;
}

std::optional<qsizetype> findEndOfCentralDirectory(const Bytes &bytes)
{
    if (bytes.size() < endRecordSize)
        return std::nullopt;
    const qsizetype lowest = std::max<qsizetype>(0, bytes.size() - endRecordSize - maxCommentSize);
    for (qsizetype at = bytes.size() - endRecordSize; at >= lowest; --at) {
        if (bytes.u32(at) == endOfCentralDirectorySignature)
            return at;
    }
    return std::nullopt;
}

struct Directory
{
    quint64 entryCount = 0;
    quint64 offset = 0;
};

// Where the central directory is and how many entries it lists; a ZIP64 archive keeps both in
// its ZIP64 end record, found through the locator just before the classic end record.
std::optional<Directory> locateCentralDirectory(const Bytes &bytes)
{
    const auto end = findEndOfCentralDirectory(bytes);
    if (!end)
        return std::nullopt;
    Directory directory{bytes.u16(*end + 10), bytes.u32(*end + 16)};

    const qsizetype locator = *end - zip64LocatorSize;
    if (bytes.has(locator, zip64LocatorSize) && bytes.u32(locator) == zip64LocatorSignature) {
        const quint64 record = bytes.u64(locator + 8);
        if (record <= quint64(bytes.size()) && bytes.has(qint64(record), zip64EndSize)
            && bytes.u32(qsizetype(record)) == zip64EndSignature) {
            directory.entryCount = bytes.u64(qsizetype(record) + 32);
            directory.offset = bytes.u64(qsizetype(record) + 48);
        }
    }
    return directory;
}

// The entries listed by the central directory, or nothing when it cannot be read in full. A
// listed entry whose local header is missing is kept without data (`dataOffset` -1), so it is
// refused rather than lost.
std::optional<QList<EntryRecord>> readCentralDirectory(const Bytes &bytes, const Directory &directory)
{
    if (directory.offset > quint64(bytes.size()))
        return std::nullopt;

    QList<EntryRecord> entries;
    qint64 at = qint64(directory.offset);
    for (quint64 i = 0; i < directory.entryCount; ++i) {
        if (!bytes.has(at, centralHeaderSize) || bytes.u32(at) != centralHeaderSignature)
            return std::nullopt;
        const quint16 nameLength = bytes.u16(at + 28);
        const quint16 extraLength = bytes.u16(at + 30);
        const quint16 commentLength = bytes.u16(at + 32);
        quint64 localOffset = bytes.u32(at + 42);
        if (!bytes.has(at + centralHeaderSize, qint64(nameLength) + extraLength + commentLength))
            return std::nullopt;

        EntryRecord entry;
        entry.flags = bytes.u16(at + 8);
        entry.method = bytes.u16(at + 10);
        entry.compressedSize = bytes.u32(at + 20);
        entry.uncompressedSize = bytes.u32(at + 24);
        entry.name = decodeName(bytes.view(at + centralHeaderSize, nameLength));

        // ZIP64: each field that reads 0xFFFFFFFF is in the extra block instead, in this order.
        if (entry.uncompressedSize == zip64Marker32 || entry.compressedSize == zip64Marker32
            || localOffset == zip64Marker32) {
            if (const auto extra = findZip64Extra(bytes, at + centralHeaderSize + nameLength, extraLength)) {
                qsizetype field = extra->first;
                const qsizetype fieldsEnd = extra->first + extra->second;
                if (entry.uncompressedSize == zip64Marker32)
                    entry.uncompressedSize = nextZip64Value(bytes, field, fieldsEnd).value_or(zip64Marker32);
                if (entry.compressedSize == zip64Marker32)
                    entry.compressedSize = nextZip64Value(bytes, field, fieldsEnd).value_or(zip64Marker32);
                if (localOffset == zip64Marker32)
                    localOffset = nextZip64Value(bytes, field, fieldsEnd).value_or(zip64Marker32);
            }
        }
        at += centralHeaderSize + nameLength + extraLength + commentLength;

        // The data begins after the local header, whose name and extra lengths may differ from
        // the central ones.
        if (localOffset > quint64(bytes.size()) || !bytes.has(qint64(localOffset), localHeaderSize)
            || bytes.u32(qsizetype(localOffset)) != localHeaderSignature) {
            entry.dataOffset = -1;
        } else {
            entry.dataOffset = qint64(localOffset) + localHeaderSize + bytes.u16(qsizetype(localOffset) + 26)
                + bytes.u16(qsizetype(localOffset) + 28);
        }
        entries.append(std::move(entry));
    }
    if (entries.isEmpty())
        return std::nullopt;
    return entries;
}

struct Walk
{
    QList<EntryRecord> entries;
    bool cutOff = false;        // the file ends inside a header or an entry's data
    std::optional<QString> cut; // the entry whose data the end cuts, when its name was read
};

// Walks the local headers from the front: the way in when the central directory is missing.
// Entries written with a data descriptor carry no sizes here, so the walk stops at the first.
Walk walkLocalHeaders(const Bytes &bytes)
{
    Walk walk;
    qint64 at = 0;
    while (bytes.has(at, 4) && bytes.u32(at) == localHeaderSignature) {
        if (!bytes.has(at, localHeaderSize + 1)) {
            walk.cutOff = true;
            break;
        }
        EntryRecord entry;
        entry.flags = bytes.u16(at + 6);
        entry.method = bytes.u16(at + 8);
        entry.compressedSize = bytes.u32(at + 18);
        entry.uncompressedSize = bytes.u32(at + 22);
        const quint16 nameLength = bytes.u16(at + 26);
        const quint16 extraLength = bytes.u16(at + 28);
        if (!bytes.has(at + localHeaderSize, qint64(nameLength) + extraLength)) {
            walk.cutOff = true;
            break;
        }
        entry.name = decodeName(bytes.view(at + localHeaderSize, nameLength));
        // ZIP64: a local extra block holds both sizes, uncompressed first.
        if (entry.uncompressedSize == zip64Marker32 || entry.compressedSize == zip64Marker32) {
            if (const auto extra = findZip64Extra(bytes, at + localHeaderSize + nameLength, extraLength)) {
                qsizetype field = extra->first;
                const qsizetype fieldsEnd = extra->first + extra->second;
                entry.uncompressedSize = nextZip64Value(bytes, field, fieldsEnd).value_or(entry.uncompressedSize);
                entry.compressedSize = nextZip64Value(bytes, field, fieldsEnd).value_or(entry.compressedSize);
            }
        }
        entry.dataOffset = at + localHeaderSize + nameLength + extraLength;
        if (entry.compressedSize > quint64(bytes.size()) || !bytes.has(entry.dataOffset, qint64(entry.compressedSize))) {
            walk.cutOff = true;
            walk.cut = entry.name;
            break;
        }
        at = entry.dataOffset + qint64(entry.compressedSize);
        if (entry.compressedSize == 0 && (entry.flags & flagDataDescriptor))
            break; // sizes follow the data; the next header cannot be found from here
        walk.entries.append(std::move(entry));
    }
    return walk;
}

struct Listing
{
    QList<EntryRecord> entries;
    std::optional<QString> cut;
    Integrity integrity = Integrity::whole;
};

// The archive's entries, from its directory when it can be read in full, else from its local
// headers, and how far that could be trusted to be all of them.
Listing listEntries(const Bytes &bytes)
{
    const auto directory = locateCentralDirectory(bytes);
    if (directory) {
        if (auto listed = readCentralDirectory(bytes, *directory))
            return {*std::move(listed), std::nullopt, Integrity::whole};
    }
    Walk walk = walkLocalHeaders(bytes);
    Listing listing{std::move(walk.entries), std::move(walk.cut), Integrity::whole};
    const bool looksLikeArchive = bytes.has(0, 4) && bytes.u32(0) == localHeaderSignature;
    if (walk.cutOff || (!directory && looksLikeArchive))
        listing.integrity = Integrity::truncated; // it ends before its end record
    else if (directory)
        listing.integrity = Integrity::damaged;
    return listing;
}

} // namespace

namespace ZipReader {

std::expected<QByteArray, InflateError> inflateRaw(QByteArrayView compressed, qint64 maxOutput, qint64 sizeHint)
{
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return std::unexpected(InflateError::corrupt);

    QByteArray output;
    output.reserve(qsizetype(std::clamp<qint64>(sizeHint, 0, maxOutput)));
    constexpr qsizetype chunk = 64 * 1024;
    char buffer[chunk];

    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.data()));
    stream.avail_in = uInt(std::min<qsizetype>(compressed.size(), std::numeric_limits<uInt>::max()));
    int status = Z_OK;
    bool overLimit = false;
    while (status != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = uInt(chunk);
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        const qsizetype produced = chunk - qsizetype(stream.avail_out);
        if (output.size() + produced > maxOutput) {
            overLimit = true;
            break;
        }
        output.append(buffer, produced);
        if (status == Z_OK && produced == 0 && stream.avail_in == 0)
            break; // input ended before the stream did
    }
    inflateEnd(&stream);
    if (overLimit)
        return std::unexpected(InflateError::overLimit);
    if (output.isEmpty())
        return std::unexpected(InflateError::corrupt);
    return output;
}

QString describe(Refusal refusal)
{
    switch (refusal) {
    case Refusal::overSizeCap:
        return QStringLiteral("over the size cap");
    case Refusal::archiveTooLarge:
        return QStringLiteral("archive too large");
    case Refusal::damaged:
        return QStringLiteral("damaged");
    case Refusal::encrypted:
        return QStringLiteral("encrypted");
    case Refusal::unsupportedMethod:
        return QStringLiteral("compressed with an unsupported method");
    case Refusal::cutOff:
        return QStringLiteral("cut off where the file ends");
    }
    return {};
}

QString describe(Integrity integrity)
{
    switch (integrity) {
    case Integrity::whole:
        return QStringLiteral("the archive is whole");
    case Integrity::truncated:
        return QStringLiteral("the file is truncated");
    case Integrity::damaged:
        return QStringLiteral("the archive's directory is damaged");
    }
    return {};
}

QString describe(const QString &entryName, Refusal refusal)
{
    if (refusal == Refusal::archiveTooLarge)
        return QStringLiteral("archive too large to read %1").arg(entryName);
    return QStringLiteral("%1 is %2").arg(entryName, describe(refusal));
}

Extraction extract(const QByteArray &data, const std::function<bool(const QString &)> &select, const Limits &limits)
{
    const Bytes bytes(data);
    const Listing listing = listEntries(bytes);
    const QList<EntryRecord> &entries = listing.entries;

    Extraction result;
    result.integrity = listing.integrity;
    qint64 totalInflated = 0;
    const auto refuse = [&result](const EntryRecord &entry, Refusal refusal) {
        result.files.remove(entry.name);
        result.refused.insert(entry.name, refusal);
    };
    for (const EntryRecord &entry : entries) {
        if (!select(entry.name))
            continue;
        if (entry.flags & flagEncrypted) {
            refuse(entry, Refusal::encrypted);
            continue;
        }
        if (entry.method != methodStored && entry.method != methodDeflate) {
            refuse(entry, Refusal::unsupportedMethod);
            continue;
        }
        if (entry.dataOffset < 0) {
            refuse(entry, Refusal::damaged); // listed, but its local header is not where the directory says
            continue;
        }
        if (entry.compressedSize == 0)
            continue; // an empty part
        if (entry.compressedSize > quint64(bytes.size()) || !bytes.has(entry.dataOffset, qint64(entry.compressedSize))) {
            refuse(entry, Refusal::damaged); // its data runs past the end of the file
            continue;
        }

        const qint64 remaining = std::max<qint64>(limits.maxTotalBytes - totalInflated, 0);
        const qint64 budget = std::min(limits.maxEntryBytes, remaining);
        // Over the budget: the entry's own cap when it alone is too big, else the whole archive's.
        const Refusal overBudget =
            budget < limits.maxEntryBytes ? Refusal::archiveTooLarge : Refusal::overSizeCap;
        const bool declaredTooLarge = entry.uncompressedSize > quint64(budget);
        if (declaredTooLarge || (entry.method == methodStored && entry.compressedSize > quint64(budget))) {
            const Refusal refusal = entry.uncompressedSize > quint64(limits.maxEntryBytes)
                    || entry.compressedSize > quint64(limits.maxEntryBytes)
                ? Refusal::overSizeCap
                : overBudget;
            qCInfo(lcIngestionParser).noquote() << QStringLiteral("⚠️ [ZIP] Entry '%1' declares %2 bytes, %3 — skipped")
                                                       .arg(entry.name)
                                                       .arg(entry.uncompressedSize)
                                                       .arg(describe(refusal));
            refuse(entry, refusal);
            continue;
        }

        const QByteArrayView raw = bytes.view(qsizetype(entry.dataOffset), qsizetype(entry.compressedSize));
        QByteArray content;
        if (entry.method == methodStored) {
            content = raw.toByteArray();
        } else {
            auto inflated = inflateRaw(raw, budget, qint64(entry.uncompressedSize));
            if (!inflated) {
                const Refusal refusal = inflated.error() == InflateError::overLimit ? overBudget : Refusal::damaged;
                if (refusal != Refusal::damaged)
                    qCInfo(lcIngestionParser).noquote()
                        << QStringLiteral("⚠️ [ZIP] Entry '%1' inflates past the size cap — skipped").arg(entry.name);
                refuse(entry, refusal);
                continue;
            }
            content = *std::move(inflated);
        }
        totalInflated += content.size();
        result.refused.remove(entry.name);
        result.files.insert(entry.name, std::move(content));
    }
    if (listing.cut && select(*listing.cut)) {
        result.files.remove(*listing.cut);
        result.refused.insert(*listing.cut, Refusal::cutOff);
    }
    return result;
}

QHash<QString, QByteArray> extractXMLFiles(const QByteArray &data, const QString &prefix, const Limits &limits)
{
    const QString suffix = QStringLiteral(".xml");
    Extraction extraction = extract(
        data, [&](const QString &name) { return name.startsWith(prefix) && name.endsWith(suffix); }, limits);
    if (extraction.files.isEmpty() && !data.isEmpty())
        qCInfo(lcIngestionParser).noquote() << QStringLiteral("⚠️ [ZIP] No XML files found with prefix '%1'").arg(prefix);
    return std::move(extraction.files);
}

} // namespace ZipReader
