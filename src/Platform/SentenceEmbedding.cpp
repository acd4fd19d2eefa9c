// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/SentenceEmbedding.h"

#include "Platform/SentenceEmbeddingKeywords.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cmath>

namespace {

// Apostrophes and hyphens count as word characters so that "don't" and "self-study" arrive whole
// and forEachKnownWord can try the full token before splitting it. The keyword tokenizer's own
// isWordCharacter differs: it takes surrogates but not apostrophes or hyphens.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == u'\'' || c == u'-';
}

// Reinterprets Qt's UTF-16 storage as char16_t without copying, so the view is valid only while
// `text`'s buffer lives; this is the key type that SentenceEmbeddingModel::find takes.
std::u16string_view view(QStringView text)
{
    return {reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size())};
}

} // namespace

SentenceEmbedding::SentenceEmbedding(std::shared_ptr<const SentenceEmbeddingModel> model)
    : m_model(std::move(model))
{
}

std::optional<QString> SentenceEmbedding::locateModelFile()
{
    const QString overridePath = qEnvironmentVariable("VEMPARISTO_EMBEDDINGS_FILE");
    if (!overridePath.isEmpty()) {
        if (QFileInfo::exists(overridePath))
            return overridePath;
        return std::nullopt;
    }
    const QString relative = QStringLiteral("assets/generated/") + QLatin1String(fileName);
    const QString applicationDir = QCoreApplication::applicationDirPath();
    if (!applicationDir.isEmpty()) {
        QDir dir(applicationDir);
        // Level 0 is the executable's own folder, so at most eight folders are tried; the walk
        // stops early once cdUp fails at the filesystem root.
        for (int level = 0; level < 8; ++level) {
            const QString candidate = dir.filePath(relative);
            if (QFileInfo::exists(candidate))
                return candidate;
            if (!dir.cdUp())
                break;
        }
        const QString installed =
            QDir(applicationDir).filePath(QStringLiteral("../share/vemparisto/") + QLatin1String(fileName));
        // The canonical path resolves the "..", so callers get a path without it.
        if (QFileInfo::exists(installed))
            return QFileInfo(installed).canonicalFilePath();
    }
    const QString data = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                QStringLiteral("vemparisto/") + QLatin1String(fileName));
    // QStandardPaths::locate returns an empty string when no data folder has the file.
    if (!data.isEmpty())
        return data;
    return std::nullopt;
}

QString SentenceEmbedding::identifier() const
{
    // keywordShare is part of the identifier (0.35 formats as "s0.35"), so changing the share also
    // changes the identifier, and vectors stored under the old one stop matching.
    return m_model->identifier() + QStringLiteral("+sif-rank-zipf-a0.001-pc1+keywords-exact-snowball-fnv64-s%1-r50").arg(keywordShare);
}

int SentenceEmbedding::dimension() const { return m_model->dimension(); }

// Words are runs of letters, marks, digits, apostrophes and hyphens, lower-cased. A word the
// vocabulary lacks is tried in parts: "don't" as "do" + "not", "can't" as "can" + "not",
// "student's" as "student", "self-study" as "self" + "study".
template<typename Visit>
void SentenceEmbedding::forEachKnownWord(QStringView text, Visit &&visit) const
{
    // Lower-cased because the vocabulary holds lower-case words; U+2019 becomes an ASCII
    // apostrophe so "don’t" splits exactly as "don't" does.
    const QString lowered = text.toString().toLower().replace(QChar(0x2019), QLatin1Char('\''));
    const QStringView all(lowered);
    auto lookup = [&](QStringView word) {
        // Splitting can yield empty parts, e.g. "self--study" gives "self", "" and "study"; the
        // empty one is skipped.
        if (word.isEmpty())
            return;
        if (auto index = m_model->find(view(word)))
            visit(*index);
    };
    qsizetype i = 0;
    while (i < all.size()) {
        if (!isWordCharacter(all[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < all.size() && isWordCharacter(all[end]))
            ++end;
        QStringView token = all.mid(i, end - i);
        i = end;
        // Strips quote marks and dashes around a word: "'quoted'" becomes "quoted", and a token of
        // only "--" becomes empty and is dropped.
        while (!token.isEmpty() && (token.front() == u'\'' || token.front() == u'-'))
            token = token.mid(1);
        while (!token.isEmpty() && (token.back() == u'\'' || token.back() == u'-'))
            token.chop(1);
        if (token.isEmpty())
            continue;
        // The whole token is tried first, so a vocabulary entry that contains a hyphen or
        // apostrophe is used as is, not split.
        if (auto index = m_model->find(view(token))) {
            visit(*index);
            continue;
        }
        // size() > 3 leaves a bare "n't" alone. Traces: "won't" gives stem "wo", read as "will" +
        // "not"; "can't" gives "can" + "not"; "isn't" gives "is" + "not".
        if (token.endsWith(u"n't") && token.size() > 3) {
            const QStringView stem = token.first(token.size() - 3);
            lookup(stem == u"ca" ? QStringView(u"can") : stem == u"wo" ? QStringView(u"will")
                   : stem == u"sha" ? QStringView(u"shall") : stem);
            lookup(QStringView(u"not"));
            continue;
        }
        const qsizetype apostrophe = token.indexOf(u'\'');
        // apostrophe is never 0 here, because leading apostrophes were stripped above; only the
        // part before it is looked up.
        if (apostrophe > 0) { // "'s", "'re", "'ll": function words that weigh next to nothing
            lookup(token.first(apostrophe));
            continue;
        }
        qsizetype partStart = 0;
        // j runs to token.size() inclusive so the last part is flushed: "self-study" gives "self"
        // at j = 4 and "study" at j = 10.
        for (qsizetype j = 0; j <= token.size(); ++j) {
            if (j == token.size() || token[j] == u'-') {
                lookup(token.mid(partStart, j - partStart));
                partStart = j + 1;
            }
        }
    }
}

std::optional<SentenceVector> SentenceEmbedding::embed(QStringView text) const
{
    // The keyword part gets each word's frequency rank; a word the vocabulary lacks gives nothing
    // and is then weighted as the rarest.
    const auto rankOf = [this](QStringView word) -> std::optional<std::uint32_t> {
        if (const auto index = m_model->find(view(word)))
            return m_model->rank(*index);
        return std::nullopt;
    };
    auto topic = topicVector(text);
    SentenceVector result;
    result.keywords = SentenceEmbeddingKeywords::embed(text, rankOf, m_model->sourceVocabularySize());
    const bool hasKeywords = !result.keywords.empty();
    if (!topic && !hasKeywords)
        return std::nullopt;
    // A text with one part alone has that part at unit length; the dense part is all zero then.
    const double topicScale = !hasKeywords ? 1.0 : std::sqrt(1.0 - keywordShare);
    const double keywordScale = !topic ? 1.0 : std::sqrt(keywordShare);
    // dense always has dimension() entries, even when there is no topic, so the dense parts of any
    // two vectors line up.
    result.dense.assign(std::size_t(m_model->dimension()), 0.0f);
    if (topic) {
        for (std::size_t i = 0; i < result.dense.size(); ++i)
            result.dense[i] = float(topicScale * (*topic)[i]);
    }
    // Keyword weights arrive at unit length from SentenceEmbeddingKeywords::embed; scaling keeps
    // their relative sizes.
    for (SentenceEmbeddingKeywords::Keyword &keyword : result.keywords)
        keyword.weight = float(keywordScale * keyword.weight);
    return result;
}

std::optional<std::vector<float>> SentenceEmbedding::topicVector(QStringView text) const
{
    const int dimension = m_model->dimension();
    std::vector<float> sum(std::size_t(dimension), 0.0f);
    std::size_t known = 0;
    // Each word occurrence adds its SIF-weighted vector, and repeats count each time; `known`
    // counts the occurrences.
    forEachKnownWord(text, [&](std::uint32_t index) {
        m_model->addScaled(index, m_model->weight(index), sum.data());
        ++known;
    });
    if (known == 0)
        return std::nullopt;

    // The mean, minus its projection on the common component, at unit length. Done in double
    // so long texts lose nothing to rounding; a vector that ends up zero or not finite is no
    // vector at all.
    std::vector<double> mean(sum.begin(), sum.end());
    for (double &value : mean)
        value /= double(known);
    const std::vector<float> &component = m_model->commonComponent();
    double projection = 0;
    // The projection is subtracted as projection × component, which removes it fully only because
    // load() requires the common component to be of unit length.
    for (int i = 0; i < dimension; ++i)
        projection += mean[i] * component[i];
    double norm = 0;
    for (int i = 0; i < dimension; ++i) {
        mean[i] -= projection * component[i];
        norm += mean[i] * mean[i];
    }
    norm = std::sqrt(norm);
    // A text whose word vectors all lie along the common component ends up here with norm about 0
    // and gives no topic.
    if (!std::isfinite(norm) || norm < 1e-9)
        return std::nullopt;
    std::vector<float> result(static_cast<std::size_t>(dimension));
    for (int i = 0; i < dimension; ++i)
        result[i] = float(mean[i] / norm);
    return result;
}

// Uses the same splitting as topicVector and returns the vocabulary spellings with repeats kept,
// so "Don't panic" reads as "do", "not", "panic" when all three are known.
QStringList SentenceEmbedding::knownWords(QStringView text) const
{
    QStringList words;
    forEachKnownWord(text, [&](std::uint32_t index) { words.append(m_model->word(index)); });
    return words;
}
