#include "Retrieval/VectorScan.h"

namespace VectorScan {

namespace {
constexpr std::size_t lanes = 16; // two AVX registers of independent partial sums
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VEMPARISTO_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VEMPARISTO_CLONES
#endif

VEMPARISTO_CLONES
void dotProducts(const float *matrix, std::size_t rows, std::size_t dimension, const float *query, float *out)
{
    const std::size_t body = dimension - dimension % lanes;
    for (std::size_t r = 0; r < rows; ++r) {
        const float *row = matrix + r * dimension;
        // Each lane sums its own elements, so the compiler may keep the lanes in vector
        // registers without reordering a single sum.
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
