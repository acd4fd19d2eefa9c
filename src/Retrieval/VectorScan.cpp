// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/VectorScan.h"

#include <cmath>

#if defined(__SANITIZE_THREAD__)
#define VEMPARISTO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEMPARISTO_THREAD_SANITIZER 1
#endif
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VEMPARISTO_AVX2_VERSION 1
#endif

// target_clones picks its version in an ifunc resolver that runs while the program is being
// loaded, before ThreadSanitizer's runtime is ready; GCC 12's TSan builds crash there. Those
// builds get the baseline version only (the scan's own kernel choice below is a plain call).
#if defined(VEMPARISTO_AVX2_VERSION) && !defined(VEMPARISTO_THREAD_SANITIZER)
#define VEMPARISTO_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VEMPARISTO_CLONES
#endif

namespace VectorScan {

namespace {
constexpr std::size_t lanes = 16; // two AVX registers of independent partial sums
} // namespace

// The reference form of the scan, and the version for processors without AVX2 and FMA. Each
// lane sums its own elements, so the compiler may keep the lanes in vector registers without
// reordering a single sum; the lanes are then added in order, then the tail.
namespace {

void dotProductsPortable(const float *matrix, std::size_t rows, std::size_t dimension, const float *query, float *out)
{
    const std::size_t body = dimension - dimension % lanes;
    for (std::size_t r = 0; r < rows; ++r) {
        const float *row = matrix + r * dimension;
        float partial[lanes] = {};
        for (std::size_t d = 0; d < body; d += lanes) {
            for (std::size_t l = 0; l < lanes; ++l)
                partial[l] += row[d + l] * query[d + l];
        }
        float tail = 0.0f;
        for (std::size_t d = body; d < dimension; ++d)
            tail += row[d] * query[d];
        float sum = 0.0f;
        for (std::size_t l = 0; l < lanes; ++l)
            sum += partial[l];
        out[r] = sum + tail;
    }
}

} // namespace

#ifdef VEMPARISTO_AVX2_VERSION
namespace {

// The elements after the last whole group of 16, summed in order as the compiler lays out the
// portable loop for AVX2: products of eight, then of four, rounded before they are added, then
// single multiply-adds.
__attribute__((target("avx2,fma"))) inline float tailSum(const float *row, std::size_t from, std::size_t dimension,
                                                         const float *query)
{
    float tail = 0.0f;
    std::size_t d = from;
    alignas(32) float products[8];
    for (; d + 8 <= dimension; d += 8) {
        _mm256_store_ps(products, _mm256_mul_ps(_mm256_loadu_ps(row + d), _mm256_loadu_ps(query + d)));
        for (const float product : products)
            tail += product;
    }
    if (d + 4 <= dimension) {
        _mm_store_ps(products, _mm_mul_ps(_mm_loadu_ps(row + d), _mm_loadu_ps(query + d)));
        for (std::size_t i = 0; i < 4; ++i)
            tail += products[i];
        d += 4;
    }
    for (; d < dimension; ++d)
        tail = std::fma(row[d], query[d], tail);
    return tail;
}

// One row exactly as the AVX2 version sums it: fused multiply-adds per lane, lanes in order.
__attribute__((target("avx2,fma"))) float dotProductOfRow(const float *row, std::size_t dimension, const float *query)
{
    const std::size_t body = dimension - dimension % lanes;
    __m256 low = _mm256_setzero_ps();
    __m256 high = _mm256_setzero_ps();
    for (std::size_t d = 0; d < body; d += lanes) {
        low = _mm256_fmadd_ps(_mm256_loadu_ps(row + d), _mm256_loadu_ps(query + d), low);
        high = _mm256_fmadd_ps(_mm256_loadu_ps(row + d + 8), _mm256_loadu_ps(query + d + 8), high);
    }
    const float tail = tailSum(row, body, dimension, query);
    alignas(32) float partial[lanes];
    _mm256_store_ps(partial, low);
    _mm256_store_ps(partial + 8, high);
    float sum = 0.0f;
    for (std::size_t l = 0; l < lanes; ++l)
        sum += partial[l];
    return sum + tail;
}

// Adds lanes 0..7 of four rows' partial sums, in lane order, to `sum` (one element per row).
__attribute__((target("avx2,fma"))) inline __m128 addLanesInOrder(__m128 sum, __m256 a, __m256 b, __m256 c, __m256 d)
{
    const __m256 ab0 = _mm256_unpacklo_ps(a, b); // a0 b0 a1 b1 | a4 b4 a5 b5
    const __m256 ab1 = _mm256_unpackhi_ps(a, b); // a2 b2 a3 b3 | a6 b6 a7 b7
    const __m256 cd0 = _mm256_unpacklo_ps(c, d);
    const __m256 cd1 = _mm256_unpackhi_ps(c, d);
    const __m256 lane0 = _mm256_shuffle_ps(ab0, cd0, 0x44); // lane 0 of the four rows | lane 4
    const __m256 lane1 = _mm256_shuffle_ps(ab0, cd0, 0xEE); // lane 1 | lane 5
    const __m256 lane2 = _mm256_shuffle_ps(ab1, cd1, 0x44); // lane 2 | lane 6
    const __m256 lane3 = _mm256_shuffle_ps(ab1, cd1, 0xEE); // lane 3 | lane 7
    sum = _mm_add_ps(sum, _mm256_castps256_ps128(lane0));
    sum = _mm_add_ps(sum, _mm256_castps256_ps128(lane1));
    sum = _mm_add_ps(sum, _mm256_castps256_ps128(lane2));
    sum = _mm_add_ps(sum, _mm256_castps256_ps128(lane3));
    sum = _mm_add_ps(sum, _mm256_extractf128_ps(lane0, 1));
    sum = _mm_add_ps(sum, _mm256_extractf128_ps(lane1, 1));
    sum = _mm_add_ps(sum, _mm256_extractf128_ps(lane2, 1));
    sum = _mm_add_ps(sum, _mm256_extractf128_ps(lane3, 1));
    return sum;
}

// Four rows at a time: the same sums as one row at a time (each lane still sums its own elements,
// and the lanes are added in order), but the lanes of four rows are added side by side after a
// transpose instead of one by one, which keeps the scan as fast as reading the matrix.
__attribute__((target("avx2,fma")))
void dotProductsAvx2(const float *matrix, std::size_t rows, std::size_t dimension, const float *query, float *out)
{
    const std::size_t body = dimension - dimension % lanes;
    std::size_t r = 0;
    for (; r + 4 <= rows; r += 4) {
        const float *row0 = matrix + r * dimension;
        const float *row1 = row0 + dimension;
        const float *row2 = row1 + dimension;
        const float *row3 = row2 + dimension;
        __m256 low0 = _mm256_setzero_ps(), high0 = _mm256_setzero_ps();
        __m256 low1 = _mm256_setzero_ps(), high1 = _mm256_setzero_ps();
        __m256 low2 = _mm256_setzero_ps(), high2 = _mm256_setzero_ps();
        __m256 low3 = _mm256_setzero_ps(), high3 = _mm256_setzero_ps();
        for (std::size_t d = 0; d < body; d += lanes) {
            const __m256 queryLow = _mm256_loadu_ps(query + d);
            const __m256 queryHigh = _mm256_loadu_ps(query + d + 8);
            low0 = _mm256_fmadd_ps(_mm256_loadu_ps(row0 + d), queryLow, low0);
            high0 = _mm256_fmadd_ps(_mm256_loadu_ps(row0 + d + 8), queryHigh, high0);
            low1 = _mm256_fmadd_ps(_mm256_loadu_ps(row1 + d), queryLow, low1);
            high1 = _mm256_fmadd_ps(_mm256_loadu_ps(row1 + d + 8), queryHigh, high1);
            low2 = _mm256_fmadd_ps(_mm256_loadu_ps(row2 + d), queryLow, low2);
            high2 = _mm256_fmadd_ps(_mm256_loadu_ps(row2 + d + 8), queryHigh, high2);
            low3 = _mm256_fmadd_ps(_mm256_loadu_ps(row3 + d), queryLow, low3);
            high3 = _mm256_fmadd_ps(_mm256_loadu_ps(row3 + d + 8), queryHigh, high3);
        }
        alignas(16) float tails[4];
        const float *four[4] = {row0, row1, row2, row3};
        for (std::size_t k = 0; k < 4; ++k)
            tails[k] = tailSum(four[k], body, dimension, query);
        __m128 sum = _mm_setzero_ps();
        sum = addLanesInOrder(sum, low0, low1, low2, low3);
        sum = addLanesInOrder(sum, high0, high1, high2, high3);
        _mm_storeu_ps(out + r, _mm_add_ps(sum, _mm_load_ps(tails)));
    }
    for (; r < rows; ++r)
        out[r] = dotProductOfRow(matrix + r * dimension, dimension, query);
}

} // namespace
#endif

namespace {

using Kernel = void (*)(const float *, std::size_t, std::size_t, const float *, float *);

// Picked once, from what the processor runs: one binary serves every x86-64 machine.
Kernel chooseKernel()
{
#ifdef VEMPARISTO_AVX2_VERSION
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return &dotProductsAvx2;
#endif
    return &dotProductsPortable;
}

} // namespace

void dotProducts(const float *matrix, std::size_t rows, std::size_t dimension, const float *query, float *out)
{
    static const Kernel kernel = chooseKernel();
    kernel(matrix, rows, dimension, query, out);
}

VEMPARISTO_CLONES
void rowSquaredNorms(const float *matrix, std::size_t rows, std::size_t dimension, float *out)
{
    for (std::size_t r = 0; r < rows; ++r) {
        const float *row = matrix + r * dimension;
        float sum = 0.0f;
        for (std::size_t d = 0; d < dimension; ++d)
            sum += row[d] * row[d];
        out[r] = sum;
    }
}

} // namespace VectorScan
