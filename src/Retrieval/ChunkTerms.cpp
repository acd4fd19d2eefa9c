// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/ChunkTerms.h"

#include "Retrieval/Bm25.h"
#include "Retrieval/SemanticRetriever.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ChunkTerms {

namespace {

// A byte value multiplied by this constant repeats that byte in all eight bytes of a word, so
// lowerAscii adds the same amount to every byte at once.
constexpr std::uint64_t ones = 0x0101010101010101ull;
constexpr std::uint64_t longKeyMark = 0xFF00000000000000ull; // no short key has this top byte

// Only the scalar fallback of wordBytes calls this; when SSE2 is available it goes unused, which
// the attribute allows without a warning.
[[maybe_unused]] bool isWordByte(unsigned char c)
{
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Lower-cases the letters among eight ASCII bytes at once; no byte carries into the next.
std::uint64_t lowerAscii(std::uint64_t bytes)
{
    // Worked example for 'G' (0x47): adding 0x3F gives 0x86, top bit set; adding 0x25 gives 0x6C,
    // top bit clear; so the byte is upper-case, and 0x80 shifted right by two adds 0x20, giving
    // 'g'. For 'a' both sums have the top bit set, so it is left alone.
    const std::uint64_t fromA = bytes + ones * (0x80 - 'A');     // top bit set from 'A' up
    const std::uint64_t pastZ = bytes + ones * (0x80 - 'Z' - 1); // top bit set past 'Z'
    const std::uint64_t upper = fromA & ~pastZ & (ones * 0x80);
    return bytes | (upper >> 2);
}

// memcpy reads the eight bytes at any alignment; their order inside the value is the machine's
// own, so keys built from it can differ between machines.
std::uint64_t load8(const char *at)
{
    std::uint64_t value;
    std::memcpy(&value, at, 8);
    return value;
}

// Bit i of the result is set when byte i belongs to a word: an ASCII letter or digit, or any
// byte of a character beyond ASCII. `block` holds 64 bytes.
std::uint64_t wordBytes(const char *block, std::uint64_t *beyondAscii)
{
#ifdef __SSE2__
    std::uint64_t words = 0;
    std::uint64_t high = 0;
    // Each pass tests 16 bytes; movemask yields one bit per byte, shifted into that part's 16-bit
    // slice of the 64-bit masks.
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * part));
        // Bytes from 0x80 are negative as signed bytes, so every range test below leaves them out.
        const __m128i nonAscii = _mm_cmplt_epi8(bytes, _mm_setzero_si128());
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                            _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
        // Setting bit 0x20 maps 'A'-'Z' onto 'a'-'z' and sends no other ASCII byte into that range
        // ('@' becomes '`', '[' becomes '{'), so one range test finds letters of either case.
        const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                             _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
        const __m128i word = _mm_or_si128(nonAscii, _mm_or_si128(digit, letter));
        words |= std::uint64_t(std::uint16_t(_mm_movemask_epi8(word))) << (16 * part);
        high |= std::uint64_t(std::uint16_t(_mm_movemask_epi8(nonAscii))) << (16 * part);
    }
    *beyondAscii = high;
    return words;
#else
    std::uint64_t words = 0;
    std::uint64_t high = 0;
    // The same two masks built one byte at a time, for builds without SSE2.
    for (int i = 0; i < 64; ++i) {
        const auto c = static_cast<unsigned char>(block[i]);
        words |= std::uint64_t(isWordByte(c)) << i;
        high |= std::uint64_t(c >= 0x80) << i;
    }
    *beyondAscii = high;
    return words;
#endif
}

// A mask of the bits below `bit`, e.g. below(3) is 0b111; 64 is handled apart because shifting a
// 64-bit one by 64 bits is undefined.
constexpr std::uint64_t below(unsigned bit) { return bit >= 64 ? ~0ull : (1ull << bit) - 1; }

// Hands every maximal run of word bytes to `run(begin, end, beyondAscii)`, in order, 64 bytes
// at a time.
template<typename Run>
void forEachRun(std::string_view text, Run &&run)
{
    const std::size_t size = text.size();
    std::size_t open = std::string_view::npos; // start of a run that reaches the block's end
    bool openHigh = false;
    // wordBytes always reads 64 bytes, so a shorter last block is copied here instead of being
    // read past the text's end; zero bytes are not word bytes.
    alignas(16) char tail[64];
    for (std::size_t base = 0; base < size; base += 64) {
        const char *block = text.data() + base;
        if (size - base < 64) { // the last bytes, padded with separators
            std::memset(tail, 0, sizeof tail);
            std::memcpy(tail, block, size - base);
            block = tail;
        }
        std::uint64_t high = 0;
        std::uint64_t words = wordBytes(block, &high);
        // A run left open by the previous block continues here: countr_one gives how many leading
        // bytes of this block still belong to it, and zero means the run ended exactly at the
        // block boundary.
        if (open != std::string_view::npos) {
            if (words == ~0ull) { // the run goes on through the whole block
                openHigh = openHigh || high != 0;
                continue;
            }
            const unsigned end = unsigned(std::countr_one(words));
            run(open, base + end, openHigh || (high & below(end)) != 0);
            open = std::string_view::npos;
            words &= ~below(end);
        }
        while (words != 0) {
            // Worked example: for a block starting "ab cd" the word bits are 0, 1, 3 and 4; start
            // is 0, the first clear bit above it is 2, so run(0, 2); clearing below 2 leaves bits
            // 3 and 4, giving run(3, 5).
            const unsigned start = unsigned(std::countr_zero(words));
            const std::uint64_t after = ~words & ~below(start);
            // No clear bit from `start` up means the run reaches byte 63; it stays open for the
            // next block, remembering whether any of its bytes so far lie beyond ASCII.
            if (after == 0) {
                open = base + start;
                openHigh = (high >> start) != 0;
                break;
            }
            const unsigned end = unsigned(std::countr_zero(after));
            // The run counts as beyond ASCII when any byte in [start, end) has its bit set in
            // `high`.
            run(base + start, base + end, (high & below(end) & ~below(start)) != 0);
            words &= ~below(end);
        }
    }
    // Padding closes every run in a short last block, so a run is still open here only when the
    // text's length is a multiple of 64; it then ends at the text's end.
    if (open != std::string_view::npos)
        run(open, size, openHigh);
}

// The last `count` (1 to 7) bytes of a token, zero above; `end` is where readable bytes end.
std::uint64_t partialWord(const char *at, std::size_t count, const char *end)
{
    // On little-endian machines the first bytes in memory are the low bytes of the loaded word, so
    // one 8-byte load masked to `count` bytes equals the byte copy below; it is taken only when
    // eight bytes are readable, and bytes past the token are masked away.
    if constexpr (std::endian::native == std::endian::little) {
        if (end - at >= 8)
            return load8(at) & below(unsigned(8 * count));
    }
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, at, count);
    return bytes;
}

// Used both to mix the long-token hash and to spread keys over the vocabulary's slots, whose index
// is the product's top bits.
constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;

// A token's key (see key()), its bytes read eight at a time; with `lower`, plain ASCII letters
// are lower-cased on the way, so an ASCII word's key is its lower-cased form's.
template<bool lower>
std::uint64_t keyOf(const char *token, std::size_t length, const char *end)
{
    auto word = [](std::uint64_t bytes) { return lower ? lowerAscii(bytes) : bytes; };
    // Short key: the token's bytes in the low bytes and its length in the top byte, which keeps it
    // below longKeyMark; "Hi" lower-cased gives 0x0200000000006968 on a little-endian machine.
    if (length < 8)
        return word(partialWord(token, length, end)) | (std::uint64_t(length) << 56);
    // Long tokens: seeded with the length, each eight-byte word is xored in, multiplied and
    // rotated, and the trailing 1 to 7 bytes are mixed the same way.
    std::uint64_t hash = std::uint64_t(length) * 0xC2B2AE3D27D4EB4Full;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8)
        hash = std::rotl((hash ^ word(load8(token + i))) * multiplier, 31);
    if (i < length)
        hash = std::rotl((hash ^ word(partialWord(token + i, length - i, end))) * multiplier, 31);
    // The final shifts and multiply spread high bits into low ones; OR-ing longKeyMark then
    // overwrites the top byte, leaving 56 hash bits and a key that is never zero, the value the
    // table keeps for a free slot.
    hash ^= hash >> 29;
    hash *= 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 32;
    return hash | longKeyMark;
}

// The keys of the retriever's stop words.
const std::vector<std::uint64_t> &stopWordKeys()
{
    // Built on the first call from the retriever's stop words; a static local is initialised only
    // once even if threads reach it together.
    static const std::vector<std::uint64_t> keys = [] {
        std::vector<std::uint64_t> list;
        for (const QString &word : SemanticRetriever::stopWords())
            list.push_back(key(word));
        return list;
    }();
    return keys;
}

// Seven bits per byte, lowest first, with the high bit set while more bytes follow: 300 becomes
// 0xAC 0x02; a 32-bit value takes at most five bytes.
std::uint8_t *putVarint(std::uint8_t *out, std::uint64_t value)
{
    while (value >= 0x80) {
        *out++ = std::uint8_t(value | 0x80);
        value >>= 7;
    }
    *out++ = std::uint8_t(value);
    return out;
}

// Advances `at` past the value; it stops only at a byte below 0x80, so the caller must keep `at`
// within a list written by putVarint.
std::uint64_t getVarint(const std::uint8_t *&at)
{
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t byte = *at++;
        value |= std::uint64_t(byte & 0x7F) << shift;
        if (byte < 0x80)
            return value;
    }
}

} // namespace

std::uint64_t key(std::string_view token)
{
    // `end` is the token's own end, so partialWord never reads past the token here; lower-casing
    // is left to the caller.
    return keyOf<false>(token.data(), token.size(), token.data() + token.size());
}

std::uint64_t key(const QString &token)
{
    // Keys are taken from UTF-8, so a QString and its UTF-8 bytes give the same key.
    const QByteArray utf8 = token.toUtf8();
    return key(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

void forEachToken(std::string_view utf8, const std::function<void(std::string_view token)> &visit)
{
    // Reused across runs so lower-casing does not allocate each time; the view handed to `visit`
    // points into this buffer or into a temporary array, so `visit` must copy any token it keeps.
    std::string lowered;
    forEachRun(utf8, [&](std::size_t begin, std::size_t end, bool beyondAscii) {
        const std::string_view run = utf8.substr(begin, end - begin);
        if (!beyondAscii) {
            // Single-byte ASCII runs are not tokens; add drops them the same way, so both agree.
            if (run.size() < 2)
                return;
            lowered.assign(run);
            for (char &c : lowered) {
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
            }
            if (!SemanticRetriever::isStopWord(lowered))
                visit(lowered);
            return;
        }
        // Every ASCII character that is not a letter or digit separates tokens, so the run can be
        // tokenised on its own.
        for (const QString &token : SemanticRetriever::tokenize(QString::fromUtf8(run.data(), qsizetype(run.size())))) {
            const QByteArray bytes = token.toUtf8();
            visit(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        }
    });
}

// 256 slots with shift 56: the product's top eight bits index slots 0 to 255.
Table::Table() : m_keys(256, 0), m_ids(256, 0), m_shift(64 - 8)
{
    // Stop words are in the vocabulary without a number, so telling one costs the same look-up
    // as finding any other token.
    for (const std::uint64_t wordKey : stopWordKeys())
        place(slotOf(wordKey), wordKey, stopWord);
}

std::size_t Table::slotOf(std::uint64_t wordKey) const
{
    // The size is always a power of two, so masking wraps a probe back to slot 0; probing ends
    // because at most half the slots are in use.
    const std::size_t mask = m_keys.size() - 1;
    std::size_t slot = (wordKey * multiplier) >> m_shift;
    while (m_keys[slot] != wordKey && m_keys[slot] != 0)
        slot = (slot + 1) & mask;
    return slot;
}

void Table::place(std::size_t slot, std::uint64_t wordKey, std::uint32_t id)
{
    m_keys[slot] = wordKey;
    m_ids[slot] = id;
    // More than half full doubles the table: with 256 slots the 129th placement grows it to 512,
    // and a slot index taken before the call is stale afterwards.
    if (2 * ++m_usedSlots > m_keys.size())
        grow();
}

std::uint32_t Table::find(std::uint64_t wordKey) const
{
    const std::size_t slot = slotOf(wordKey);
    // Stop words come back as stopWord, unknown keys as absent.
    return m_keys[slot] == wordKey ? m_ids[slot] : absent;
}

void Table::grow()
{
    std::vector<std::uint64_t> keys(2 * m_keys.size(), 0);
    std::vector<std::uint32_t> ids(keys.size(), 0);
    // Twice the slots need one more top bit of the product, so the shift drops by one (512 slots
    // use shift 55); keys are distinct, so reinsertion only probes for a free slot.
    const int shift = m_shift - 1;
    const std::size_t mask = keys.size() - 1;
    for (std::size_t old = 0; old < m_keys.size(); ++old) {
        if (m_keys[old] == 0)
            continue;
        std::size_t slot = (m_keys[old] * multiplier) >> shift;
        while (keys[slot] != 0)
            slot = (slot + 1) & mask;
        keys[slot] = m_keys[old];
        ids[slot] = m_ids[old];
    }
    m_keys = std::move(keys);
    m_ids = std::move(ids);
    m_shift = shift;
}

std::uint32_t Table::number(std::size_t slot, std::uint64_t wordKey)
{
    // Numbers go out 0, 1, 2… in order of first appearance; stop words never get here because they
    // are already in the table.
    const auto id = std::uint32_t(m_vocabularySize++);
    place(slot, wordKey, id);
    if (m_counts.size() <= id) {
        // The per-text buffers grow to at least double, enough for the new number and at least
        // 1024 entries, with one bit of m_seen per count.
        m_counts.resize(std::max({2 * m_counts.size(), std::size_t(id) + 1, std::size_t(1024)}), 0);
        m_seen.resize(m_counts.size() / 64 + 1, 0);
    }
    return id;
}

void Table::add(std::string_view utf8)
{
    // finish() freed the per-text buffers; they are sized back to the whole vocabulary before
    // counting.
    if (m_counts.size() < m_vocabularySize) { // added to after finish()
        m_counts.resize(m_vocabularySize, 0);
        m_seen.resize(m_counts.size() / 64 + 1, 0);
    }
    std::uint32_t length = 0;
    // The look-up is written out here: it runs for every token of every chunk a course loads.
    auto count = [&](std::uint64_t wordKey) {
        const std::size_t mask = m_keys.size() - 1;
        std::size_t slot = (wordKey * multiplier) >> m_shift;
        std::uint32_t id;
        for (;; slot = (slot + 1) & mask) {
            const std::uint64_t found = m_keys[slot];
            if (found == wordKey) {
                id = m_ids[slot];
                break;
            }
            if (found == 0) {
                id = number(slot, wordKey);
                break;
            }
        }
        // Stop words are skipped and do not count towards the row's length.
        if (id == stopWord)
            return;
        ++length;
        // The first occurrence in this text records the number in m_seen and m_touched, which
        // writeRow reads to write each distinct token once.
        if (m_counts[id]++ == 0) {
            m_seen[id / 64] |= 1ull << (id % 64);
            m_touched.push_back(id);
        }
    };
    const char *end = utf8.data() + utf8.size();
    forEachRun(utf8, [&](std::size_t begin, std::size_t stop, bool beyondAscii) {
        const char *word = utf8.data() + begin;
        const std::size_t size = stop - begin;
        if (!beyondAscii) {
            if (size >= 2)
                count(keyOf<true>(word, size, end));
            return;
        }
        // Runs holding other characters go through tokenize, each token keyed through
        // key(QString).
        for (const QString &token : SemanticRetriever::tokenize(QString::fromUtf8(word, qsizetype(size))))
            count(key(token));
    });
    writeRow(length);
}

// Writes the text's counts in token-number order: from the bits set when few numbers lie between
// the lowest and highest met, else by sorting the numbers met.
void Table::writeRow(std::uint32_t length)
{
    // Each number's gap and count take at most five bytes each.
    if (m_row.size() < 10 * m_touched.size())
        m_row.resize(10 * m_touched.size());
    std::uint8_t *out = m_row.data();
    std::uint32_t previous = 0;
    bool first = true;
    // Each entry is the number's gap from the previous one (the first is the number itself)
    // shifted left, with bit 0 telling whether a second varint holding count minus 2 follows:
    // numbers 3 (once) and 10 (four times) give 06 0F 02. Zeroing the count readies it for the
    // next text.
    auto put = [&](std::uint32_t id) {
        const std::uint32_t count = m_counts[id];
        m_counts[id] = 0;
        const std::uint64_t gap = first ? id : id - previous;
        first = false;
        previous = id;
        out = putVarint(out, (gap << 1) | (count > 1 ? 1 : 0));
        if (count > 1)
            out = putVarint(out, count - 2);
    };
    if (!m_touched.empty()) {
        const auto [lowest, highest] = std::minmax_element(m_touched.begin(), m_touched.end());
        const std::size_t firstWord = *lowest / 64;
        const std::size_t lastWord = *highest / 64;
        // The bitmap walk wins when few 64-bit words lie between lowest and highest: ten tokens
        // over numbers 0 to 5000 give a difference of 78 words, under 80, so bits are walked; over
        // 0 to 6000 the difference is 93, so the numbers are sorted.
        if (lastWord - firstWord < 8 * m_touched.size()) {
            for (std::size_t word = firstWord; word <= lastWord; ++word) {
                for (std::uint64_t bits = m_seen[word]; bits != 0; bits &= bits - 1)
                    put(std::uint32_t(word * 64 + unsigned(std::countr_zero(bits))));
                // Both branches clear the m_seen words they used, leaving it all zero for the next
                // text.
                m_seen[word] = 0;
            }
        } else {
            std::sort(m_touched.begin(), m_touched.end());
            for (const std::uint32_t id : m_touched) {
                put(id);
                m_seen[id / 64] = 0;
            }
        }
    }
    m_bytes.insert(m_bytes.end(), m_row.data(), out);
    m_touched.clear();
    // m_offsets starts as {0}, so pushing the new end makes row r's list [m_offsets[r],
    // m_offsets[r + 1]).
    m_offsets.push_back(std::uint32_t(m_bytes.size()));
    m_lengths.push_back(length);
}

void Table::finish()
{
    buildPostings();
    m_bytes.shrink_to_fit();
    m_offsets.shrink_to_fit();
    m_lengths.shrink_to_fit();
    // Swapping with an empty vector releases the memory, which clear() would keep; shrink_to_fit
    // above is only a request.
    std::vector<std::uint32_t>().swap(m_counts);
    std::vector<std::uint64_t>().swap(m_seen);
    std::vector<std::uint32_t>().swap(m_touched);
    std::vector<std::uint8_t>().swap(m_row);
}

std::size_t Table::memoryBytes() const
{
    // Capacities, not sizes, so the total is what is reserved, not what is filled.
    return m_keys.capacity() * sizeof(std::uint64_t) + m_ids.capacity() * sizeof(std::uint32_t) + m_bytes.capacity()
           + m_postings.capacity()
           + (m_offsets.capacity() + m_lengths.capacity() + m_counts.capacity() + m_touched.capacity()
              + m_postingOffsets.capacity() + m_rowsWith.capacity())
                 * sizeof(std::uint32_t)
           + m_seen.capacity() * sizeof(std::uint64_t) + m_row.capacity();
}

std::vector<std::uint32_t> Table::counts(std::size_t row, const std::vector<std::uint64_t> &keys) const
{
    std::vector<std::uint32_t> result(keys.size(), 0);
    // The tokens' numbers, in order, with where each one's count goes.
    std::vector<std::pair<std::uint32_t, std::size_t>> wanted;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::uint32_t id = find(keys[i]);
        if (id != absent && id != stopWord)
            wanted.emplace_back(id, i);
    }
    if (wanted.empty())
        return result;
    // Sorting by number lets one forward walk through the row's ascending list match every wanted
    // token; a key given twice gets the count in both places, while unknown keys and stop words
    // stay 0.
    std::sort(wanted.begin(), wanted.end());
    const std::uint8_t *at = m_bytes.data() + m_offsets[row];
    const std::uint8_t *end = m_bytes.data() + m_offsets[row + 1];
    std::uint32_t id = 0;
    bool first = true;
    std::size_t next = 0;
    // The walk stops once every wanted number has been passed, without decoding the rest of the
    // row.
    while (at < end && next < wanted.size()) {
        const std::uint64_t value = getVarint(at);
        id = first ? std::uint32_t(value >> 1) : id + std::uint32_t(value >> 1);
        first = false;
        const std::uint32_t count = (value & 1) ? std::uint32_t(getVarint(at)) + 2 : 1;
        while (next < wanted.size() && wanted[next].first < id)
            ++next;
        for (; next < wanted.size() && wanted[next].first == id; ++next)
            result[wanted[next].second] = count;
    }
    return result;
}

namespace {

// Calls visit(token number, count) for each token of a row's list, in number order.
template<typename Visit>
void forEachCount(const std::uint8_t *at, const std::uint8_t *end, Visit &&visit)
{
    std::uint32_t id = 0;
    bool first = true;
    while (at < end) {
        const std::uint64_t value = getVarint(at);
        id = first ? std::uint32_t(value >> 1) : id + std::uint32_t(value >> 1);
        first = false;
        visit(id, (value & 1) ? std::uint32_t(getVarint(at)) + 2 : 1u);
    }
}

std::size_t varintSize(std::uint64_t value)
{
    // The byte count putVarint would write: 300 needs 2.
    std::size_t size = 1;
    for (; value >= 0x80; value >>= 7)
        ++size;
    return size;
}

// A posting: its row's gap from the row after the previous posting, and its count.
std::uint64_t postingHead(std::uint32_t gap, std::uint32_t count) { return (std::uint64_t(gap) << 1) | (count > 1 ? 1 : 0); }

} // namespace

// The rows' lists turned round, token by token: sized in a first pass, written in a second.
void Table::buildPostings()
{
    const std::size_t tokens = m_vocabularySize;
    // nextRow holds, per token, the row after its last posting, and gaps count from it: a token in
    // rows 2 and 5 gets gaps 2 and 2, one in adjacent rows gets gap 0.
    std::vector<std::uint32_t> nextRow(tokens, 0);
    std::vector<std::uint32_t> sizes(tokens, 0);
    m_rowsWith.assign(tokens, 0);
    // The first pass sums each token's bytes and rows, so each list gets an exact slice before
    // anything is written.
    for (std::size_t row = 0; row < rows(); ++row) {
        forEachCount(m_bytes.data() + m_offsets[row], m_bytes.data() + m_offsets[row + 1], [&](std::uint32_t id, std::uint32_t count) {
            const auto head = postingHead(std::uint32_t(row) - nextRow[id], count);
            sizes[id] += std::uint32_t(varintSize(head) + (count > 1 ? varintSize(count - 2) : 0));
            nextRow[id] = std::uint32_t(row) + 1;
            ++m_rowsWith[id];
        });
    }
    m_postingOffsets.assign(tokens + 1, 0);
    for (std::size_t id = 0; id < tokens; ++id)
        m_postingOffsets[id + 1] = m_postingOffsets[id] + sizes[id];
    m_postings.assign(m_postingOffsets[tokens], 0);
    std::fill(nextRow.begin(), nextRow.end(), 0);
    // written[t] is where token t's next posting goes, starting at the start of its slice.
    std::vector<std::uint32_t> written(m_postingOffsets.begin(), m_postingOffsets.end() - 1);
    for (std::size_t row = 0; row < rows(); ++row) {
        forEachCount(m_bytes.data() + m_offsets[row], m_bytes.data() + m_offsets[row + 1], [&](std::uint32_t id, std::uint32_t count) {
            std::uint8_t *out = m_postings.data() + written[id];
            out = putVarint(out, postingHead(std::uint32_t(row) - nextRow[id], count));
            if (count > 1)
                out = putVarint(out, count - 2);
            written[id] = std::uint32_t(out - m_postings.data());
            nextRow[id] = std::uint32_t(row) + 1;
        });
    }
    // The row count and average length are frozen here; rows added later get no postings and score
    // 0 in bm25.
    m_indexedRows = rows();
    m_averageLength = Bm25::averageLength(m_lengths);
}

bool Table::bm25(const std::vector<std::uint64_t> &queryKeys, std::vector<float> &scores) const
{
    scores.assign(rows(), 0.0f);
    const float documents = float(m_indexedRows);
    bool any = false;
    // A repeated query token is looked up again and adds its terms a second time.
    for (const std::uint64_t wordKey : queryKeys) {
        const std::uint32_t id = find(wordKey);
        // Tokens numbered after the last finish() lie beyond m_rowsWith and are skipped.
        if (id == absent || id == stopWord || id >= m_rowsWith.size() || m_rowsWith[id] == 0)
            continue;
        any = true;
        // With 10 rows and a token in 2 of them: log((10 - 2 + 0.5) / 2.5 + 1) = log 4.4, about
        // 1.48.
        const float idf = Bm25::idf(documents, float(m_rowsWith[id]));
        const std::uint8_t *at = m_postings.data() + m_postingOffsets[id];
        const std::uint8_t *end = m_postings.data() + m_postingOffsets[id + 1];
        std::uint32_t row = 0;
        while (at < end) {
            const std::uint64_t head = getVarint(at);
            // Each head's gap counts from the row after the previous posting, undoing
            // buildPostings; in a row of average length lengthNorm is 1.2, so one occurrence adds
            // exactly idf (2.2 / 2.2).
            row += std::uint32_t(head >> 1);
            const std::uint32_t count = (head & 1) ? std::uint32_t(getVarint(at)) + 2 : 1u;
            scores[row] += Bm25::term(idf, float(count), Bm25::lengthNorm(float(m_lengths[row]), m_averageLength));
            ++row;
        }
    }
    return any;
}

} // namespace ChunkTerms
