// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <expected>
#include <functional>

// Reads the parts of an Office document (a ZIP archive).
//
// Entries are found through the central directory (ZIP64 archives included), so archives written
// in streaming mode (sizes in data descriptors after the data) read like any other. When the
// archive has no readable central directory (cut short, say), the local headers are walked from
// the front instead and the entries found before the damage are kept, but the extraction says the
// archive was not whole: what came after the damage is unknown, so a parser must not take the
// entries it got for the whole document. Stored and deflated entries
// are read; others, and encrypted ones, are refused. Inflation is a stream bounded by the caps
// below, so a crafted archive that declares (or inflates to) gigabytes is refused without
// allocating them.
//
// Never fails as a whole: a damaged or unusual archive yields fewer entries, and every selected
// entry that could not be read is listed with the reason, so a parser can say what is wrong.
namespace ZipReader {

struct Limits
{
    qint64 maxEntryBytes = 64ll * 1024 * 1024;   // inflated size of one entry
    qint64 maxTotalBytes = 64ll * 1024 * 1024;   // inflated size of all selected entries together
};

// Why a selected entry was not read.
enum class Refusal {
    overSizeCap,       // the entry alone is larger than maxEntryBytes
    archiveTooLarge,   // the entries read before it used up maxTotalBytes
    damaged,           // its compressed data does not decode
    encrypted,
    unsupportedMethod, // neither stored nor deflated
    cutOff,            // the file ends inside the entry
};

// "over the size cap", "archive too large", ...
QString describe(Refusal refusal);
// A sentence naming the entry: "word/document.xml is over the size cap",
// "archive too large to read word/footer1.xml".
QString describe(const QString &entryName, Refusal refusal);

// How much of the archive could be read.
enum class Integrity {
    whole,     // every entry its central directory lists
    truncated, // the file ends early: no end-of-central-directory record, or an entry is cut off
    damaged,   // it has its end record, but its directory cannot be read in full
};

struct Extraction
{
    QHash<QString, QByteArray> files;   // by entry name; a later entry of the same name wins
    QHash<QString, Refusal> refused;    // selected entries that could not be read
    // Not whole: entries after the damage may be missing without a trace, so only parts the
    // caller knows it needs (and finds in `files`) can be trusted to be all there is.
    Integrity integrity = Integrity::whole;
};

// "the file is truncated", "the archive's directory is damaged".
QString describe(Integrity integrity);

// The entries whose name `select` accepts (tested exactly as stored, case-sensitive).
Extraction extract(const QByteArray &data, const std::function<bool(const QString &)> &select,
                   const Limits &limits = {});

// Entries whose name begins with `prefix` and ends with ".xml" (both case-sensitive), by name.
QHash<QString, QByteArray> extractXMLFiles(const QByteArray &data, const QString &prefix,
                                           const Limits &limits = {});

enum class InflateError { corrupt, overLimit };

// Raw DEFLATE (RFC 1951, no zlib or gzip header) inflated as a stream, never past `maxOutput`
// bytes. A stream that breaks off gives what it decoded up to there; one that decodes to nothing
// is `corrupt`.
std::expected<QByteArray, InflateError> inflateRaw(QByteArrayView compressed, qint64 maxOutput,
                                                   qint64 sizeHint = 0);

} // namespace ZipReader
