// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/Graphemes.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>

namespace Graphemes {

namespace {

constexpr qsizetype unbounded = std::numeric_limits<qsizetype>::max();

// Units that are a cluster of their own next to one another: Latin-1, the Latin extensions and
// spacing modifiers (everything below the combining marks at U+0300), and the dashes, quotes,
// bullets and ellipsis of General Punctuation. None of them extends, prepends to, joins or pairs
// with a neighbour, so between two of them there is always a boundary, CR LF aside. Prose made of
// them is counted without the Unicode tables, which cost a table look-up per unit.
bool standsAlone(char16_t unit)
{
    return unit < 0x300 || (unit >= 0x2010 && unit <= 0x2027);
}

// Scripts whose clusters Qt shapes by syllable (Indic, Sinhala, Thai, Lao, Tibetan, Myanmar, Khmer
// and their extensions): there a boundary can depend on the text around a stretch, so text with
// them is read whole by the tables, as Qt reads it.
bool shapedBySyllables(char16_t unit)
{
    return (unit >= 0x0900 && unit <= 0x109F) || (unit >= 0x1780 && unit <= 0x17FF) || (unit >= 0x19E0 && unit <= 0x19FF)
           || (unit >= 0x1CD0 && unit <= 0x1CFF) || (unit >= 0xA8E0 && unit <= 0xA8FF) || (unit >= 0xA9E0 && unit <= 0xA9FF)
           || (unit >= 0xAA60 && unit <= 0xAA7F);
}

struct Walk
{
    qsizetype clusters = 0;
    qsizetype end = 0; // where the last counted cluster ends
};

// Up to `wanted` clusters of `run` by the Unicode rules. Whether a boundary falls before a unit
// depends on what precedes it and on that unit only, so the boundaries inside a prefix are those
// of the whole run: the finder sees only about as much as the wanted clusters need (its table
// pass over megabytes is what a cap must not pay for).
Walk walkByTables(QStringView run, qsizetype wanted)
{
    constexpr qsizetype stackBufferSize = 1024;
    unsigned char stackBuffer[stackBufferSize];
    qsizetype window = wanted >= run.size() ? run.size() : std::min(run.size(), wanted + 64);
    for (;;) {
        qsizetype end = window;
        if (end < run.size() && run[end - 1].isHighSurrogate())
            ++end; // a surrogate pair is judged whole
        const bool whole = end >= run.size();
        const bool small = end < stackBufferSize;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, run.data(), end, small ? stackBuffer : nullptr,
                                   small ? stackBufferSize : 0);
        Walk walk;
        while (walk.clusters < wanted) {
            const qsizetype next = finder.toNextBoundary();
            // The window's end is a boundary only for the finder, unless it is the run's end.
            if (next == -1 || (!whole && next == end))
                break;
            walk.end = next;
            ++walk.clusters;
        }
        if (walk.clusters == wanted || whole)
            return walk;
        window = window > run.size() / 2 ? run.size() : window * 2;
    }
}

// The whole text through the tables, as Qt counts it.
Walk walkWhole(QStringView text, qsizetype wanted)
{
    Walk walk;
    if (text.isEmpty())
        return walk;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    while (walk.clusters < wanted) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        walk.end = next;
        ++walk.clusters;
    }
    return walk;
}

Walk walk(QStringView text, qsizetype wanted)
{
    Walk walk;
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    const auto certainBoundaryBefore = [&](qsizetype j) {
        return standsAlone(units[j - 1]) && standsAlone(units[j]) && !(units[j - 1] == u'\r' && units[j] == u'\n');
    };
    qsizetype i = 0;
    qsizetype unitByUnitUntil = 0; // after a block that failed the check, its units go one by one
    while (i < size && walk.clusters < wanted) {
        // Whole blocks below U+0300 without a CR, checked without branching: every unit but the
        // last is followed by another such unit, so each is a cluster. The last may take a mark.
        constexpr qsizetype block = 64;
        if (i >= unitByUnitUntil && size - i > block && wanted - walk.clusters >= block) {
            unsigned special = 0;
            for (qsizetype k = 0; k < block; ++k)
                special |= unsigned(units[i + k] >= 0x300) | unsigned(units[i + k] == u'\r');
            if (!special) {
                i += block - 1;
                walk.clusters += block - 1;
                walk.end = i;
                continue;
            }
            unitByUnitUntil = i + block;
        }
        if (standsAlone(units[i]) && (i + 1 == size || standsAlone(units[i + 1]))) {
            i += units[i] == u'\r' && i + 1 < size && units[i + 1] == u'\n' ? 2 : 1;
            ++walk.clusters;
            walk.end = i;
            continue;
        }
        // A stretch for the tables, up to where two lone-standing units meet: a boundary there is
        // certain, and the stretch starts after one, so nothing outside it changes its clusters.
        qsizetype j = i + 1;
        while (j < size && !certainBoundaryBefore(j))
            ++j;
        if (std::any_of(units + i, units + j, shapedBySyllables))
            return walkWhole(text, wanted);
        const Walk part = walkByTables(text.sliced(i, j - i), wanted - walk.clusters);
        walk.clusters += part.clusters;
        walk.end = i + part.end;
        i = j;
    }
    // Qt gives the neutral characters that open a text (digits, punctuation, emoji, marks) the
    // script of the first letter after them, wherever that is: when the part read has no letter of
    // a common script, a syllable-shaped script further on could still regroup it.
    if (walk.end < size) {
        const auto letter = [](char16_t unit) {
            return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z')
                   || (unit >= 0xC0 && unit <= 0x24F && unit != 0xD7 && unit != 0xF7) // Latin
                   || (unit >= 0x391 && unit <= 0x3C9) || (unit >= 0x410 && unit <= 0x44F)  // Greek, Cyrillic
                   || (unit >= 0x3041 && unit <= 0x3096) || (unit >= 0x30A1 && unit <= 0x30FA) // kana
                   || (unit >= 0x4E00 && unit <= 0x9FFF) || (unit >= 0xAC00 && unit <= 0xD7A3); // Han, Hangul
        };
        if (std::none_of(units, units + walk.end, letter))
            return walkWhole(text, wanted);
    }
    return walk;
}

} // namespace

qsizetype count(QStringView text)
{
    return walk(text, unbounded).clusters;
}

qsizetype countUpTo(QStringView text, qsizetype limit)
{
    if (limit <= 0)
        return 0;
    return walk(text, limit).clusters;
}

QString truncated(const QString &text, qsizetype maxCount)
{
    if (maxCount <= 0)
        return {};
    if (text.size() <= maxCount)
        return text; // fewer UTF-16 units than the cap means fewer clusters too
    const Walk cut = walk(text, maxCount);
    if (cut.clusters < maxCount || cut.end >= text.size())
        return text;
    return text.left(cut.end);
}

} // namespace Graphemes
