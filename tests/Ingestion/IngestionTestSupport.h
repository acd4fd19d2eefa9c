// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Build against the std::shared_ptr form of qpdf's pointer type.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "Ingestion/Parsers/ContentParser.h"

#include <QByteArray>
#include <QList>
#include <memory>
#include <QFile>
#include <QString>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>
#include <zlib.h>

// Readable failure messages: texts and parse results as text, not as bytes.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const ParserError &error, std::ostream *out)
{
    *out << "ParserError(" << error.message().toStdString() << ')';
}
namespace std {
inline void PrintTo(const ParseResult &result, std::ostream *out)
{
    if (result)
        ::PrintTo(*result, out);
    else
        ::PrintTo(result.error(), out);
}
} // namespace std

// Helpers shared by the ingestion tests: the committed fixtures, and a small ZIP writer that can
// produce the archive shapes real writers make (stored, deflated, streamed with data
// descriptors) as well as damaged ones.
namespace IngestionTest {

inline QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(INGESTION_FIXTURES_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline QByteArray deflateRaw(const QByteArray &input)
{
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray output(int(deflateBound(&stream, uLong(input.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = uInt(input.size());
    stream.next_out = reinterpret_cast<Bytef *>(output.data());
    stream.avail_out = uInt(output.size());
    deflate(&stream, Z_FINISH);
    output.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return output;
}

// One PDF made of the pages of `documents`, in order; each document repeated `times` times.
inline QByteArray joinPdfs(const QList<QByteArray> &documents, int times = 1)
{
    std::vector<std::unique_ptr<QPDF>> sources;
    QPDF target;
    target.emptyPDF();
    QPDFPageDocumentHelper helper(target);
    for (int round = 0; round < times; ++round) {
        for (const QByteArray &document : documents) {
            auto source = std::make_unique<QPDF>();
            source->processMemoryFile("part.pdf", document.constData(), size_t(document.size()));
            source->pushInheritedAttributesToPage();
            for (auto &page : QPDFPageDocumentHelper(*source).getAllPages())
                helper.addPage(page, false); // false: append
            sources.push_back(std::move(source));
        }
    }
    QPDFWriter writer(target);
    writer.setOutputMemory();
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

// The document encrypted (AES-256) so that it opens only with `userPassword`.
inline QByteArray encryptPdf(const QByteArray &pdf, const char *userPassword)
{
    QPDF document;
    document.processMemoryFile("document.pdf", pdf.constData(), size_t(pdf.size()));
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.setR6EncryptionParameters(userPassword, "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

inline int pdfPageCount(const QByteArray &pdf)
{
    QPDF document;
    document.processMemoryFile("document.pdf", pdf.constData(), size_t(pdf.size()));
    return int(QPDFPageDocumentHelper(document).getAllPages().size());
}

struct ZipEntry
{
    ZipEntry(QString name, QByteArray content, bool deflate = true, bool streamed = false)
        : name(std::move(name)), content(std::move(content)), deflate(deflate), streamed(streamed)
    {
    }

    QString name;
    QByteArray content;
    bool deflate = true;
    bool streamed = false;            // sizes and CRC in a data descriptor, zeros in the local header
    qint64 declaredSize = -1;         // uncompressed size to claim instead of the real one
    QByteArray rawData;               // data to store as the entry's bytes instead of compressing
    uint16_t extraFlags = 0;
};

class ZipWriter
{
public:
    void add(ZipEntry entry) { m_entries.push_back(std::move(entry)); }

    // `zip64`: every size and offset in ZIP64 extra blocks (0xFFFFFFFF in the classic fields) and
    // ZIP64 end records before the classic one, as writers do for archives past 4 GiB.
    QByteArray build(bool withCentralDirectory = true, bool zip64 = false) const
    {
        QByteArray out;
        QByteArray central;
        for (const ZipEntry &entry : m_entries) {
            const QByteArray data = !entry.rawData.isNull() ? entry.rawData
                : entry.deflate                        ? deflateRaw(entry.content)
                                                       : entry.content;
            const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(entry.content.constData()),
                                                uInt(entry.content.size())));
            const uint64_t compressed = uint64_t(data.size());
            const uint64_t uncompressed =
                entry.declaredSize >= 0 ? uint64_t(entry.declaredSize) : uint64_t(entry.content.size());
            const uint16_t flags = uint16_t((entry.streamed ? 0x0008 : 0) | 0x0800 | entry.extraFlags);
            const uint16_t method = entry.deflate ? 8 : 0;
            const QByteArray name = entry.name.toUtf8();
            const uint64_t offset = uint64_t(out.size());

            QByteArray localExtra;
            if (zip64) {
                put16(localExtra, 0x0001);
                put16(localExtra, 16);
                put64(localExtra, entry.streamed ? 0 : uncompressed);
                put64(localExtra, entry.streamed ? 0 : compressed);
            }
            put32(out, 0x04034b50);
            put16(out, zip64 ? 45 : 20);
            put16(out, flags);
            put16(out, method);
            put16(out, 0);
            put16(out, 0);
            put32(out, entry.streamed ? 0 : crc);
            put32(out, zip64 ? 0xFFFFFFFF : entry.streamed ? 0 : uint32_t(compressed));
            put32(out, zip64 ? 0xFFFFFFFF : entry.streamed ? 0 : uint32_t(uncompressed));
            put16(out, uint16_t(name.size()));
            put16(out, uint16_t(localExtra.size()));
            out += name;
            out += localExtra;
            out += data;
            if (entry.streamed) {
                put32(out, 0x08074b50);
                put32(out, crc);
                if (zip64) {
                    put64(out, compressed);
                    put64(out, uncompressed);
                } else {
                    put32(out, uint32_t(compressed));
                    put32(out, uint32_t(uncompressed));
                }
            }

            QByteArray centralExtra;
            if (zip64) {
                put16(centralExtra, 0x0001);
                put16(centralExtra, 24);
                put64(centralExtra, uncompressed);
                put64(centralExtra, compressed);
                put64(centralExtra, offset);
            }
            put32(central, 0x02014b50);
            put16(central, zip64 ? 45 : 20);
            put16(central, zip64 ? 45 : 20);
            put16(central, flags);
            put16(central, method);
            put16(central, 0);
            put16(central, 0);
            put32(central, crc);
            put32(central, zip64 ? 0xFFFFFFFF : uint32_t(compressed));
            put32(central, zip64 ? 0xFFFFFFFF : uint32_t(uncompressed));
            put16(central, uint16_t(name.size()));
            put16(central, uint16_t(centralExtra.size()));
            put16(central, 0);
            put16(central, 0);
            put16(central, 0);
            put32(central, 0);
            put32(central, zip64 ? 0xFFFFFFFF : uint32_t(offset));
            central += name;
            central += centralExtra;
        }
        if (!withCentralDirectory)
            return out;
        const uint64_t centralOffset = uint64_t(out.size());
        out += central;
        if (zip64) {
            const uint64_t recordOffset = uint64_t(out.size());
            put32(out, 0x06064b50);
            put64(out, 44);
            put16(out, 45);
            put16(out, 45);
            put32(out, 0);
            put32(out, 0);
            put64(out, m_entries.size());
            put64(out, m_entries.size());
            put64(out, uint64_t(central.size()));
            put64(out, centralOffset);
            put32(out, 0x07064b50);
            put32(out, 0);
            put64(out, recordOffset);
            put32(out, 1);
        }
        put32(out, 0x06054b50);
        put16(out, 0);
        put16(out, 0);
        put16(out, zip64 ? 0xFFFF : uint16_t(m_entries.size()));
        put16(out, zip64 ? 0xFFFF : uint16_t(m_entries.size()));
        put32(out, zip64 ? 0xFFFFFFFF : uint32_t(central.size()));
        put32(out, zip64 ? 0xFFFFFFFF : uint32_t(centralOffset));
        put16(out, 0);
        return out;
    }

private:
    static void put16(QByteArray &out, uint16_t value)
    {
        out.append(char(value & 0xFF));
        out.append(char(value >> 8));
    }
    static void put32(QByteArray &out, uint32_t value)
    {
        put16(out, uint16_t(value & 0xFFFF));
        put16(out, uint16_t(value >> 16));
    }
    static void put64(QByteArray &out, uint64_t value)
    {
        put32(out, uint32_t(value & 0xFFFFFFFF));
        put32(out, uint32_t(value >> 32));
    }

    std::vector<ZipEntry> m_entries;
};

// A Word body of the given paragraphs.
inline QByteArray wordXml(const QStringList &paragraphs)
{
    QByteArray xml = "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                     "wordprocessingml/2006/main\"><w:body>";
    for (const QString &paragraph : paragraphs)
        xml += "<w:p><w:r><w:t>" + paragraph.toUtf8() + "</w:t></w:r></w:p>";
    return xml + "</w:body></w:document>";
}

// A slide (or notes page) of the given paragraphs.
inline QByteArray slideXml(const QStringList &paragraphs)
{
    QByteArray xml = "<?xml version=\"1.0\"?><p:sld xmlns:p=\"p\" xmlns:a=\"a\"><p:cSld><p:spTree><p:sp><p:txBody>";
    for (const QString &paragraph : paragraphs)
        xml += "<a:p><a:r><a:t>" + paragraph.toUtf8() + "</a:t></a:r></a:p>";
    return xml + "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}

} // namespace IngestionTest
