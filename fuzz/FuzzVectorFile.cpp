// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as a course's vector file (model "m", three dimensions, as in the tests). A file that
// reads must be one JSON document whose entries all came out (or were counted as dropped), and
// what was read must write back to a file that reads the same: the index rewrites the files it
// loaded. The streaming and the building reader must agree.
#include "FuzzCheck.h"
#include "Retrieval/VectorFile.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

const QString model = QStringLiteral("m");
constexpr int dimension = 3;

// Counts the elements of the root object's first "entries" array (the reader, too, takes the first
// of repeated keys); nothing when the bytes are not one valid JSON document.
struct EntryCounter : nlohmann::json_sax<nlohmann::json>
{
    int depth = 0;
    bool atEntriesKey = false;
    bool entriesSeen = false;
    bool inEntries = false;
    std::size_t count = 0;

    void value()
    {
        if (inEntries && depth == 2)
            ++count;
        atEntriesKey = false;
    }
    bool open()
    {
        value();
        ++depth;
        return true;
    }
    bool close()
    {
        --depth;
        if (depth == 1)
            inEntries = false;
        return true;
    }
    bool null() override { value(); return true; }
    bool boolean(bool) override { value(); return true; }
    bool number_integer(number_integer_t) override { value(); return true; }
    bool number_unsigned(number_unsigned_t) override { value(); return true; }
    bool number_float(number_float_t, const string_t &) override { value(); return true; }
    bool string(string_t &) override { value(); return true; }
    bool binary(binary_t &) override { value(); return true; }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override
    {
        const bool entries = atEntriesKey;
        open();
        inEntries = inEntries || entries;
        return true;
    }
    bool end_array() override { return close(); }
    bool key(string_t &name) override
    {
        atEntriesKey = depth == 1 && name == "entries" && !entriesSeen;
        entriesSeen = entriesSeen || atEntriesKey;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }
};

std::optional<std::size_t> entriesInDocument(const QByteArray &bytes)
{
    EntryCounter counter;
    if (!nlohmann::json::sax_parse(bytes.constData(), bytes.constData() + bytes.size(), &counter))
        return std::nullopt;
    return counter.count;
}

bool sameEntry(const VectorEntry &a, const VectorEntry &b)
{
    return a.chunkId == b.chunkId && a.courseId == b.courseId && a.sourceContentId == b.sourceContentId
        && a.sourceType == b.sourceType && a.title == b.title && a.category == b.category && a.tags == b.tags
        && a.text == b.text && a.chunkIndex == b.chunkIndex && a.embedding == b.embedding
        && a.lastModified.has_value() == b.lastModified.has_value()
        // A time beyond what a date can hold is no date to begin with.
        && (!a.lastModified || !a.lastModified->isValid() || *a.lastModified == *b.lastModified);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = Fuzz::bytes(data, size);
    const auto contents = VectorFile::decode(input, model, dimension);

    qsizetype streamed = 0;
    const auto summary = VectorFile::decodeStream(input, model, dimension, {}, [&](const VectorFile::EntryView &entry) {
        FUZZ_CHECK(entry.embedding != nullptr && entry.tags != nullptr);
        for (int i = 0; i < dimension; ++i)
            FUZZ_CHECK(std::isfinite(entry.embedding[i]));
        ++streamed;
    });
    FUZZ_CHECK(contents.has_value() == summary.has_value());
    if (!contents) {
        FUZZ_CHECK(contents.error() == summary.error());
        return 0;
    }
    FUZZ_CHECK(streamed == contents->entries.size());
    FUZZ_CHECK(summary->droppedNonFinite == contents->droppedNonFinite);

    // Only a whole, valid document reads: a damaged file must read as no index and be rebuilt.
    const auto entries = entriesInDocument(input);
    FUZZ_CHECK(entries.has_value());
    FUZZ_CHECK(qsizetype(*entries) == contents->entries.size() + contents->droppedNonFinite);

    const QByteArray written = VectorFile::encode(model, dimension, contents->chunkCount, contents->entries);
    const auto again = VectorFile::decode(written, model, dimension);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->chunkCount == contents->chunkCount);
    FUZZ_CHECK(again->droppedNonFinite == 0);
    FUZZ_CHECK(again->entries.size() == contents->entries.size());
    for (qsizetype i = 0; i < again->entries.size(); ++i)
        FUZZ_CHECK(sameEntry(again->entries[i], contents->entries[i]));
    return 0;
}
