// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/SentenceEmbeddingKeywords.h"

#include <QSet>
#include <libstemmer.h>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace SentenceEmbeddingKeywords {

namespace {

// Below this rank a word weighs nothing: "the", "said", "new" tell nothing about a passage.
constexpr double freeRanks = 50.0;

const QSet<QString> &stopWords()
{
    static const QSet<QString> words{
        "the", "a", "an", "is", "are", "was", "were", "be", "been", "being", "have", "has", "had", "do",
        "does", "did", "will", "would", "could", "should", "may", "might", "shall", "can", "to", "of", "in",
        "for", "on", "with", "at", "by", "from", "as", "into", "about", "between", "through", "during",
        "before", "after", "above", "below", "and", "but", "or", "not", "no", "nor", "so", "yet", "both",
        "either", "neither", "each", "every", "all", "any", "few", "more", "most", "other", "some", "such",
        "than", "too", "very", "just", "also", "then", "this", "that", "these", "those", "it", "its", "i",
        "me", "my", "we", "our", "you", "your", "he", "she", "they", "them", "their", "what", "which",
        "who", "whom", "how", "when", "where", "why",
        // what is left of a contraction once its apostrophe separated it
        "don", "doesn", "didn", "isn", "aren", "wasn", "weren", "won", "wouldn", "couldn", "shouldn", "haven", "hasn",
        "ll", "ve", "re"};
    return words;
}

bool isWordCharacter(QChar c) { return c.isLetterOrNumber() || c.isMark() || c.isSurrogate(); }

// Snowball's English stemmer: "configure", "configured" and "configuration" meet, as do
// "reconciling" and "reconciled". One stemmer per thread: a stemmer keeps state between calls.
QString stem(const QString &word)
{
    struct Stemmer
    {
        sb_stemmer *english = sb_stemmer_new("english", "UTF_8");
        ~Stemmer() { sb_stemmer_delete(english); }
    };
    thread_local Stemmer stemmer;
    if (!stemmer.english)
        return word;
    const QByteArray utf8 = word.toUtf8();
    const sb_symbol *stemmed =
        sb_stemmer_stem(stemmer.english, reinterpret_cast<const sb_symbol *>(utf8.constData()), int(utf8.size()));
    if (!stemmed) // out of memory: the word as it stands
        return word;
    return QString::fromUtf8(reinterpret_cast<const char *>(stemmed), sb_stemmer_length(stemmer.english));
}

template<typename Visit>
void forEachWord(QStringView text, Visit &&visit)
{
    const QString lowered = text.toString().toLower();
    qsizetype i = 0;
    while (i < lowered.size()) {
        if (!isWordCharacter(lowered[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < lowered.size() && isWordCharacter(lowered[end]))
            ++end;
        const QString word = lowered.mid(i, end - i);
        i = end;
        if (word.size() >= 2 && !stopWords().contains(word))
            visit(word);
    }
}

std::uint64_t splitmix64(std::uint64_t value)
{
    value += 0x9e3779b97f4a7c15ull;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ull;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebull;
    return value ^ (value >> 31);
}

} // namespace

double weightForRank(double rank) { return std::max(0.0, std::log((rank + 1.0) / freeRanks)); }

QStringList keywords(QStringView text)
{
    QStringList list;
    forEachWord(text, [&](const QString &word) { list.append(stem(word)); });
    return list;
}

std::uint64_t idOf(const QString &stem)
{
    // FNV-1a of the UTF-8, mixed so that similar stems spread over all 64 bits.
    std::uint64_t hash = 1469598103934665603ull;
    for (const char c : stem.toUtf8())
        hash = (hash ^ std::uint8_t(c)) * 1099511628211ull;
    return splitmix64(hash);
}

Vector embed(QStringView text, const RankOf &rankOf, std::uint32_t vocabularySize)
{
    // Each stem: the weight of its rarest spelling seen, and how often it occurs.
    struct Term
    {
        double weight = 0;
        int count = 0;
    };
    std::map<QString, Term> terms;
    forEachWord(text, [&](const QString &word) {
        const auto rank = rankOf(word);
        Term &term = terms[stem(word)];
        term.weight = std::max(term.weight, weightForRank(rank ? double(*rank) : double(vocabularySize)));
        ++term.count;
    });
    std::vector<std::pair<std::uint64_t, double>> weighted;
    weighted.reserve(terms.size());
    double squares = 0;
    for (const auto &[keyword, term] : terms) {
        const double weight = term.weight * (1.0 + std::log(double(term.count))); // repeats count less and less
        if (weight <= 0)
            continue;
        weighted.emplace_back(idOf(keyword), weight);
        squares += weight * weight;
    }
    const double norm = std::sqrt(squares);
    if (!std::isfinite(norm) || norm <= 1e-12)
        return {};
    std::sort(weighted.begin(), weighted.end());
    Vector vector;
    vector.reserve(weighted.size());
    for (const auto &[id, weight] : weighted) {
        if (!vector.empty() && vector.back().id == id) // two stems with one id: one keyword
            vector.back().weight = float(std::sqrt(double(vector.back().weight) * vector.back().weight +
                                                   (weight / norm) * (weight / norm)));
        else
            vector.push_back(Keyword{id, float(weight / norm)});
    }
    return vector;
}

float dot(const Vector &a, const Vector &b)
{
    float sum = 0.0f;
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (i->id < j->id) {
            ++i;
        } else if (j->id < i->id) {
            ++j;
        } else {
            sum += i->weight * j->weight;
            ++i;
            ++j;
        }
    }
    return sum;
}

} // namespace SentenceEmbeddingKeywords
