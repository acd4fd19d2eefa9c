// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/SentenceEmbeddingModel.h"

#include <QFile>
#include <QFloat16>
#include <cmath>
#include <cstring>

namespace {

// Little-endian cursor over the file's bytes. It holds a reference, so the bytes must outlive it,
// and u32, f32 and take do no bounds check: callers call has() first.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : m_bytes(bytes) {}

    // The count >= 0 test rejects a negative length before it could move the cursor backwards.
    bool has(qsizetype count) const { return count >= 0 && m_at + count <= m_bytes.size(); }
    std::uint32_t u32()
    {
        std::uint32_t value = 0;
        // Builds the value byte by byte, least significant first, so the result does not depend on
        // host byte order: bytes 01 00 00 00 give 1.
        for (int i = 0; i < 4; ++i)
            value |= std::uint32_t(std::uint8_t(m_bytes[m_at + i])) << (8 * i);
        m_at += 4;
        return value;
    }
    float f32()
    {
        const std::uint32_t bits = u32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    const char *take(qsizetype count)
    {
        const char *data = m_bytes.constData() + m_at;
        m_at += count;
        return data;
    }
    // Moves to the next multiple of 4: position 37 becomes 40, and 40 stays 40.
    void padTo4() { m_at += (4 - m_at % 4) % 4; }
    qsizetype position() const { return m_at; }
    qsizetype size() const { return m_bytes.size(); }

private:
    const QByteArray &m_bytes;
    qsizetype m_at = 0;
};

} // namespace

QString SentenceEmbeddingModel::message(LoadError error)
{
    switch (error) {
    case LoadError::CannotRead: return QStringLiteral("The word-vector file could not be read.");
    case LoadError::NotAModelFile: return QStringLiteral("The file is not a word-vector file.");
    case LoadError::UnsupportedVersion: return QStringLiteral("The word-vector file has a version this build cannot read.");
    case LoadError::Malformed: return QStringLiteral("The word-vector file is damaged.");
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

std::expected<std::shared_ptr<const SentenceEmbeddingModel>, SentenceEmbeddingModel::LoadError>
SentenceEmbeddingModel::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(LoadError::CannotRead);
    const QByteArray bytes = file.readAll();
    Reader in(bytes);
    if (!in.has(8) || std::memcmp(in.take(8), "VEMBGLV1", 8) != 0)
        return std::unexpected(LoadError::NotAModelFile);
    // 20 bytes cover the five u32 fields read next: version, dimension, word count, vocabulary
    // size and id length.
    if (!in.has(20))
        return std::unexpected(LoadError::Malformed);
    if (in.u32() != 1)
        return std::unexpected(LoadError::UnsupportedVersion);

    // The constructor is private, so the model is built with new rather than make_shared.
    std::shared_ptr<SentenceEmbeddingModel> model(new SentenceEmbeddingModel);
    const std::uint32_t dimension = in.u32();
    const std::uint32_t wordCount = in.u32();
    model->m_sourceVocabularySize = in.u32();
    const std::uint32_t idLength = in.u32();
    // The 4096 cap matches the stack buffer in addScaled. The vocabulary size must be at least the
    // word count because ranks index into it.
    if (dimension == 0 || dimension > 4096 || wordCount == 0 || model->m_sourceVocabularySize < wordCount
        || !in.has(idLength))
        return std::unexpected(LoadError::Malformed);
    model->m_dimension = int(dimension);
    model->m_identifier = QString::fromUtf8(in.take(idLength), idLength);
    in.padTo4();

    // Checks the common component, the ranks and the blob-length field at once: dimension 64 with
    // 1000 words needs 256 + 4000 + 4 bytes.
    if (!in.has(qsizetype(dimension) * 4 + qsizetype(wordCount) * 4 + 4))
        return std::unexpected(LoadError::Malformed);
    model->m_commonComponent.resize(dimension);
    for (float &component : model->m_commonComponent)
        component = in.f32();
    model->m_ranks.resize(wordCount);
    for (std::uint32_t &rank : model->m_ranks) {
        rank = in.u32();
        if (rank >= model->m_sourceVocabularySize)
            return std::unexpected(LoadError::Malformed);
    }
    const std::uint32_t blobLength = in.u32();
    if (!in.has(blobLength))
        return std::unexpected(LoadError::Malformed);
    model->m_wordBlob = QString::fromUtf8(in.take(blobLength), blobLength).toStdU16String();
    in.padTo4();
    // An exact match rejects trailing bytes as well as short files: 1000 words × 64 × 2 = 128000
    // bytes.
    const qsizetype vectorBytes = qsizetype(wordCount) * dimension * 2;
    if (in.size() - in.position() != vectorBytes)
        return std::unexpected(LoadError::Malformed);
    model->m_halfVectors.resize(std::size_t(wordCount) * dimension);
    std::memcpy(model->m_halfVectors.data(), in.take(vectorBytes), std::size_t(vectorBytes));
    for (const std::uint16_t half : model->m_halfVectors) {
        if ((half & 0x7c00) == 0x7c00) // infinity or NaN: never let one reach a sentence vector
            return std::unexpected(LoadError::Malformed);
    }

    // Words: split the blob at "\n"; each view points into the blob, which never changes again.
    const std::u16string_view blob(model->m_wordBlob);
    model->m_lookup.reserve(wordCount);
    model->m_words.reserve(wordCount);
    std::size_t start = 0;
    std::uint32_t index = 0;
    // Trace for "a\nb" (size 3) with 2 words: "a" ends at 1 and start becomes 2; "b" runs to the
    // end and start becomes 4. A trailing "\n" or an extra word leaves start <= size, which is
    // rejected below.
    while (start <= blob.size() && index < wordCount) {
        std::size_t end = blob.find(u'\n', start);
        if (end == std::u16string_view::npos)
            end = blob.size();
        model->m_words.push_back(blob.substr(start, end - start));
        // emplace never overwrites, so a repeated word keeps its lower index; views into
        // m_wordBlob stay valid because the blob is never changed after this.
        model->m_lookup.emplace(model->m_words.back(), index); // the first (most frequent) wins
        ++index;
        start = end + 1;
    }
    if (index != wordCount || start <= blob.size())
        return std::unexpected(LoadError::Malformed);

    // Zipf estimate of each word's probability from its rank over the whole source vocabulary.
    double harmonic = 0;
    // Sums the harmonic number over the whole source vocabulary, one step per entry, not just over
    // the stored words.
    for (std::uint32_t i = 1; i <= model->m_sourceVocabularySize; ++i)
        harmonic += 1.0 / i;
    model->m_weights.resize(wordCount);
    for (std::uint32_t i = 0; i < wordCount; ++i) {
        // With a harmonic sum of 10, rank 0 gives p = 0.1 and weight 0.001 / 0.101 ≈ 0.0099, while
        // rank 999 gives p = 0.0001 and weight ≈ 0.909; frequent words barely count.
        const double probability = 1.0 / ((double(model->m_ranks[i]) + 1.0) * harmonic);
        model->m_weights[i] = float(sifParameter / (sifParameter + probability));
    }

    double componentNorm = 0;
    for (const float component : model->m_commonComponent)
        componentNorm += double(component) * component;
    // The squared norm must be within 1e-3 of 1; topicVector's removal of the common component
    // depends on this.
    if (!std::isfinite(componentNorm) || std::abs(componentNorm - 1.0) > 1e-3)
        return std::unexpected(LoadError::Malformed);
    return std::shared_ptr<const SentenceEmbeddingModel>(std::move(model));
}

std::optional<std::uint32_t> SentenceEmbeddingModel::find(std::u16string_view word) const
{
    // Keys are views into the blob, so a lookup by string view needs no allocation.
    const auto found = m_lookup.find(word);
    if (found == m_lookup.end())
        return std::nullopt;
    return found->second;
}

void SentenceEmbeddingModel::addScaled(std::uint32_t index, float scale, float *sum) const
{
    // 4096 floats suffice because load rejects larger dimensions. `index` must be below wordCount,
    // since it is not checked here.
    float row[4096];
    qFloatFromFloat16(row, reinterpret_cast<const qfloat16 *>(m_halfVectors.data() + std::size_t(index) * m_dimension),
                      m_dimension);
    for (int i = 0; i < m_dimension; ++i)
        sum[i] += scale * row[i];
}

std::vector<float> SentenceEmbeddingModel::vector(std::uint32_t index) const
{
    std::vector<float> row(std::size_t(m_dimension), 0.0f);
    // Decodes a single row by adding it once to zeros.
    addScaled(index, 1.0f, row.data());
    return row;
}
