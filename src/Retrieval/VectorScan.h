// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>

// The inner loop of the exact search: the dot product of one query with every row of a
// row-major float matrix. Compiled for AVX2+FMA and for baseline x86-64; the first call picks the
// version the processor runs, so one binary serves every x86-64 machine. Each row's sum does not
// depend on how many rows are scanned at once.
namespace VectorScan {

void dotProducts(const float *matrix, std::size_t rows, std::size_t dimension, const float *query, float *out);

// Sum of squares of each row (for the cosine's denominator), computed once per course.
void rowSquaredNorms(const float *matrix, std::size_t rows, std::size_t dimension, float *out);

} // namespace VectorScan
