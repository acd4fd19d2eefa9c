// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The math-corruption check runs after every PDF parse, over the whole text: what it costs must
// not grow with the text beyond one pass. Counted here as heap allocations, which were what made
// it dear (a string per word, a copy of the text as code points, a lower-cased copy).
#include "Ingestion/MathCorruption.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <cstddef>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && defined(__GLIBC__)
#define COUNTS_ALLOCATIONS 1
// Every heap allocation of the test process passes through these; each thread counts its own.
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);
}
namespace {
thread_local std::size_t allocations = 0;
}
extern "C" void *malloc(std::size_t size)
{
    ++allocations;
    return __libc_malloc(size);
}
extern "C" void *calloc(std::size_t count, std::size_t size)
{
    ++allocations;
    return __libc_calloc(count, size);
}
extern "C" void *realloc(void *pointer, std::size_t size)
{
    ++allocations;
    return __libc_realloc(pointer, size);
}
#endif

namespace {

// Lecture prose with mathematical words, punctuation and a few symbols; `words` words long.
QString lecture(int words, bool withSymbols)
{
    const QStringList vocabulary = withSymbols
        ? QStringList{QStringLiteral("The"), QStringLiteral("Matrix,"), QStringLiteral("(proof)"), QStringLiteral("α"),
                      QStringLiteral("of"), QStringLiteral("eigenvalue:"), QStringLiteral("x/y"), QStringLiteral("gives")}
        : QStringList{QStringLiteral("The"), QStringLiteral("Matrix,"), QStringLiteral("(proof)"), QStringLiteral("is"),
                      QStringLiteral("of"), QStringLiteral("eigenvalue:"), QStringLiteral("rank"), QStringLiteral("gives")};
    QString text;
    text.reserve(words * 8);
    for (int i = 0; i < words; ++i) {
        text += vocabulary[i % vocabulary.size()];
        text += i % 17 == 16 ? u'\n' : u' ';
    }
    return text;
}

TEST(MathCorruption, checksTextOfAnySizeWithoutAllocatingPerWord)
{
#ifndef COUNTS_ALLOCATIONS
    GTEST_SKIP() << "allocations are counted only without a sanitizer, on glibc";
#else
    for (const bool withSymbols : {false, true}) {
        const QString small = lecture(2'000, withSymbols);
        const QString large = lecture(200'000, withSymbols);
        std::size_t counts[2] = {};
        bool answers[2] = {};
        int i = 0;
        for (const QString *text : {&small, &large}) {
            const std::size_t before = allocations;
            answers[i] = MathCorruption::needsOCR(*text, 1000);
            counts[i++] = allocations - before;
        }
        EXPECT_EQ(answers[0], answers[1]) << withSymbols;
        EXPECT_EQ(counts[0], counts[1]) << "allocations grow with the text; symbols: " << withSymbols;
        if (!withSymbols)
            EXPECT_EQ(counts[1], 0u) << "plain prose is checked without a single allocation";

        const std::size_t before = allocations;
        MathCorruption::mathWordPercentage(large);
        MathCorruption::mathSymbolDensity(large);
        EXPECT_EQ(allocations - before, 0u) << withSymbols;
    }
#endif
}

} // namespace
