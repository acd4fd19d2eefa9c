// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Zip/ZipReader.h"

#include "Ingestion/Parsers/ParserLog.h"

#include <QStringDecoder>
#include <optional>
#include <zlib.h>

namespace {

constexpr quint32 localHeaderSignature = 0x04034b50;
constexpr quint32 centralHeaderSignature = 0x02014b50;
constexpr quint32 endOfCentralDirectorySignature = 0x06054b50;
constexpr qsizetype localHeaderSize = 30;
constexpr qsizetype centralHeaderSize = 46;
constexpr qsizetype endRecordSize = 22;
constexpr qsizetype maxCommentSize = 0xFFFF;

constexpr quint16 flagEncrypted = 0x0001;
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

// The entries listed by the central directory, or nothing when it cannot be read.
std::optional<QList<EntryRecord>> readCentralDirectory(const Bytes &bytes)
{
    const auto end = findEndOfCentralDirectory(bytes);
    if (!end)
        return std::nullopt;
    const quint16 entryCount = bytes.u16(*end + 10);
    const quint32 directoryOffset = bytes.u32(*end + 16);

    QList<EntryRecord> entries;
    qint64 at = directoryOffset;
    for (quint32 i = 0; i < entryCount; ++i) {
        if (!bytes.has(at, centralHeaderSize) || bytes.u32(at) != centralHeaderSignature)
            break;
        const quint16 nameLength = bytes.u16(at + 28);
        const quint16 extraLength = bytes.u16(at + 30);
        const quint16 commentLength = bytes.u16(at + 32);
        const quint32 localOffset = bytes.u32(at + 42);
        if (!bytes.has(at + centralHeaderSize, qint64(nameLength) + extraLength + commentLength))
            break;

        EntryRecord entry;
        entry.flags = bytes.u16(at + 8);
        entry.method = bytes.u16(at + 10);
        entry.compressedSize = bytes.u32(at + 20);
        entry.uncompressedSize = bytes.u32(at + 24);
        entry.name = decodeName(bytes.view(at + centralHeaderSize, nameLength));
        at += centralHeaderSize + nameLength + extraLength + commentLength;

        // The data begins after the local header, whose name and extra lengths may differ from
        // the central ones.
        if (!bytes.has(localOffset, localHeaderSize) || bytes.u32(localOffset) != localHeaderSignature)
            continue;
        entry.dataOffset = qint64(localOffset) + localHeaderSize + bytes.u16(localOffset + 26)
            + bytes.u16(localOffset + 28);
        entries.append(std::move(entry));
    }
    if (entries.isEmpty())
        return std::nullopt;
    return entries;
}

// Walks the local headers from the front: the way in when the central directory is missing.
// Entries written with a data descriptor carry no sizes here, so the walk stops at the first.
QList<EntryRecord> walkLocalHeaders(const Bytes &bytes)
{
    QList<EntryRecord> entries;
    qint64 at = 0;
    while (bytes.has(at, localHeaderSize + 1) && bytes.u32(at) == localHeaderSignature) {
        EntryRecord entry;
        entry.flags = bytes.u16(at + 6);
        entry.method = bytes.u16(at + 8);
        entry.compressedSize = bytes.u32(at + 18);
        entry.uncompressedSize = bytes.u32(at + 22);
        const quint16 nameLength = bytes.u16(at + 26);
        const quint16 extraLength = bytes.u16(at + 28);
        if (!bytes.has(at + localHeaderSize, nameLength))
            break;
        entry.name = decodeName(bytes.view(at + localHeaderSize, nameLength));
        entry.dataOffset = at + localHeaderSize + nameLength + extraLength;
        if (!bytes.has(entry.dataOffset, qint64(entry.compressedSize)))
            break;
        at = entry.dataOffset + qint64(entry.compressedSize);
        if (entry.compressedSize == 0 && (entry.flags & 0x0008))
            break; // sizes follow the data; the next header cannot be found from here
        entries.append(std::move(entry));
    }
    return entries;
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

QHash<QString, QByteArray> extractXMLFiles(const QByteArray &data, const QString &prefix, const Limits &limits)
{
    const Bytes bytes(data);
    auto listed = readCentralDirectory(bytes);
    const QList<EntryRecord> entries = listed ? *std::move(listed) : walkLocalHeaders(bytes);

    QHash<QString, QByteArray> files;
    qint64 totalInflated = 0;
    for (const EntryRecord &entry : entries) {
        if (!entry.name.startsWith(prefix) || !entry.name.endsWith(QStringLiteral(".xml")))
            continue;
        if (entry.compressedSize == 0 || (entry.flags & flagEncrypted))
            continue;
        if (!bytes.has(entry.dataOffset, qint64(entry.compressedSize)))
            continue;

        const qint64 budget = std::min(limits.maxEntryBytes, limits.maxTotalBytes - totalInflated);
        if (entry.uncompressedSize > quint64(std::max<qint64>(budget, 0))) {
            qCInfo(lcIngestionParser).noquote() << QStringLiteral("⚠️ [ZIP] Entry '%1' declares %2 bytes, over the size cap — skipped")
                                              .arg(entry.name)
                                              .arg(entry.uncompressedSize);
            continue;
        }

        const QByteArrayView raw = bytes.view(qsizetype(entry.dataOffset), qsizetype(entry.compressedSize));
        std::optional<QByteArray> content;
        if (entry.method == methodStored) {
            if (qint64(entry.compressedSize) <= budget)
                content = raw.toByteArray();
        } else if (entry.method == methodDeflate) {
            auto inflated = inflateRaw(raw, budget, qint64(entry.uncompressedSize));
            if (inflated)
                content = *std::move(inflated);
            else if (inflated.error() == InflateError::overLimit)
                qCInfo(lcIngestionParser).noquote()
                    << QStringLiteral("⚠️ [ZIP] Entry '%1' inflates past the size cap — skipped").arg(entry.name);
        }
        if (!content || content->isEmpty())
            continue;
        totalInflated += content->size();
        files.insert(entry.name, *std::move(content));
    }

    if (files.isEmpty() && !data.isEmpty())
        qCInfo(lcIngestionParser).noquote() << QStringLiteral("⚠️ [ZIP] No XML files found with prefix '%1'").arg(prefix);
    return files;
}

} // namespace ZipReader
