// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/ChunkTerms.h"

#include "Retrieval/SemanticRetriever.h"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>

namespace ChunkTerms {

namespace {

bool isAsciiWordByte(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

std::uint32_t hash(std::string_view utf8Token)
{
    std::uint32_t value = 2166136261u; // FNV-1a
    for (const char c : utf8Token)
        value = (value ^ std::uint8_t(c)) * 16777619u;
    return value;
}

std::uint32_t hash(const QString &token)
{
    const QByteArray utf8 = token.toUtf8();
    return hash(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

void forEachToken(std::string_view utf8, const std::function<void(std::string_view token)> &visit)
{
    std::string lowered;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80 && !isAsciiWordByte(c)) {
            ++i;
            continue;
        }
        // A stretch up to the next ASCII character that is not a letter or digit: every such
        // character separates tokens, so the stretch can be tokenised on its own.
        std::size_t end = i;
        bool ascii = true;
        while (end < utf8.size()) {
            const auto b = static_cast<unsigned char>(utf8[end]);
            if (b < 0x80 && !isAsciiWordByte(b))
                break;
            ascii = ascii && b < 0x80;
            ++end;
        }
        const std::string_view stretch = utf8.substr(i, end - i);
        i = end;
        if (ascii) {
            if (stretch.size() < 2)
                continue;
            lowered.assign(stretch);
            for (char &ch : lowered) {
                if (ch >= 'A' && ch <= 'Z')
                    ch = char(ch - 'A' + 'a');
            }
            if (!SemanticRetriever::isStopWord(lowered))
                visit(lowered);
            continue;
        }
        for (const QString &token : SemanticRetriever::tokenize(QString::fromUtf8(stretch.data(), qsizetype(stretch.size())))) {
            const QByteArray bytes = token.toUtf8();
            visit(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        }
    }
}

Counts count(std::string_view utf8)
{
    std::vector<std::uint32_t> all;
    all.reserve(utf8.size() / 6);
    forEachToken(utf8, [&](std::string_view token) { all.push_back(hash(token)); });
    std::sort(all.begin(), all.end());
    Counts counts;
    counts.length = std::uint32_t(all.size());
    for (std::size_t i = 0; i < all.size();) {
        std::size_t j = i;
        while (j < all.size() && all[j] == all[i])
            ++j;
        counts.hashes.push_back(all[i]);
        counts.counts.push_back(std::uint16_t(std::min<std::size_t>(j - i, std::numeric_limits<std::uint16_t>::max())));
        i = j;
    }
    return counts;
}

std::uint32_t View::count(std::uint32_t tokenHash) const
{
    const std::uint32_t *end = hashes + distinct;
    const std::uint32_t *found = std::lower_bound(hashes, end, tokenHash);
    return found != end && *found == tokenHash ? counts[found - hashes] : 0;
}

} // namespace ChunkTerms
