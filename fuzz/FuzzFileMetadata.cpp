// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as a course's "file_metadata.json", and as one Canvas timestamp. What reads must write
// back to JSON that reads the same (the store rewrites the file after every run): the same entries
// and, since dates are written to the second, the same JSON once written. A timestamp that reads is
// a valid date.
#include "FuzzCheck.h"
#include "Ingestion/Engine/CanvasTimestamp.h"
#include "Ingestion/Engine/FileMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = Fuzz::bytes(data, size);
    if (const auto date = CanvasTimestamp::parse(QString::fromUtf8(input)))
        FUZZ_CHECK(date->isValid());

    const nlohmann::json document = nlohmann::json::parse(input.constBegin(), input.constEnd(), nullptr, false);
    if (document.is_discarded())
        return 0;
    const auto cache = fileMetadataCacheFromJson(document);
    if (!cache)
        return 0;
    const auto again = fileMetadataCacheFromJson(nlohmann::json::parse(toJson(*cache).dump()));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->entries.size() == cache->entries.size());
    for (const auto &[id, entry] : cache->entries) {
        const auto found = again->entries.find(id);
        FUZZ_CHECK(found != again->entries.end());
        const FileMetadataEntry &other = found->second;
        FUZZ_CHECK(other.canvasFileId == entry.canvasFileId && other.filename == entry.filename
                   && other.contentType == entry.contentType && other.byteSize == entry.byteSize
                   && other.parseSuccess == entry.parseSuccess && other.localPath == entry.localPath
                   && other.canvasUpdatedAt == entry.canvasUpdatedAt);
        FUZZ_CHECK(other.parsedAt.has_value() == entry.parsedAt.has_value());
    }
    FUZZ_CHECK(toJson(*again).dump() == toJson(*cache).dump());
    return 0;
}
