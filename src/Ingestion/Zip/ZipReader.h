// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <expected>

// Reads the XML parts of an Office document (a ZIP archive).
//
// Entries are found through the central directory, so archives written in streaming mode (sizes
// in data descriptors after the data) read like any other. When the archive has no readable
// central directory (cut short, say), the local headers are walked from the front instead and
// the entries found before the damage are kept. Stored and deflated entries are read; others,
// and encrypted ones, are skipped. Inflation is a stream bounded by the caps below, so a crafted
// archive that declares (or inflates to) gigabytes is refused without allocating them.
//
// Never fails: a damaged or unusual archive yields fewer entries.
namespace ZipReader {

struct Limits
{
    qint64 maxEntryBytes = 64ll * 1024 * 1024;   // inflated size of one entry
    qint64 maxTotalBytes = 64ll * 1024 * 1024;   // inflated size of all selected entries together
};

// Entries whose name begins with `prefix` and ends with ".xml" (both case-sensitive), by name.
// When two entries share a name, the later one in the archive wins.
QHash<QString, QByteArray> extractXMLFiles(const QByteArray &data, const QString &prefix,
                                           const Limits &limits = {});

enum class InflateError { corrupt, overLimit };

// Raw DEFLATE (RFC 1951, no zlib or gzip header) inflated as a stream, never past `maxOutput`
// bytes. A stream that breaks off gives what it decoded up to there; one that decodes to nothing
// is `corrupt`.
std::expected<QByteArray, InflateError> inflateRaw(QByteArrayView compressed, qint64 maxOutput,
                                                   qint64 sizeHint = 0);

} // namespace ZipReader
