// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

// What the keyword re-ranking needs of a chunk, worked out once when the chunk enters the index
// (replaced or loaded) instead of at every question: its number of tokens and how often each
// token occurs. Tokens are those of SemanticRetriever::tokenize, named by a 32-bit hash of their
// UTF-8 (two tokens of one question and one chunk sharing a hash is rare enough to ignore).
namespace ChunkTerms {

std::uint32_t hash(std::string_view utf8Token);
std::uint32_t hash(const QString &token);

// The tokens of UTF-8 text in order, as SemanticRetriever::tokenize gives them: plain ASCII words
// are cut and lower-cased here directly; a stretch with other characters goes through tokenize.
void forEachToken(std::string_view utf8, const std::function<void(std::string_view token)> &visit);

// One chunk's counts, sorted by hash. `counts` saturate at 65,535.
struct Counts
{
    std::vector<std::uint32_t> hashes;
    std::vector<std::uint16_t> counts;
    std::uint32_t length = 0; // tokens in the chunk
};
Counts count(std::string_view utf8);

// A view of one chunk's counts inside its course's index; `owner` keeps them alive.
struct View
{
    std::shared_ptr<const void> owner;
    const std::uint32_t *hashes = nullptr;
    const std::uint16_t *counts = nullptr;
    std::uint32_t distinct = 0;
    std::uint32_t length = 0;

    std::uint32_t count(std::uint32_t tokenHash) const;
};

} // namespace ChunkTerms
