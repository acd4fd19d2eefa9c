// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Retrieval/VectorStore.h"

#include "Platform/AtomicFile.h"
#include "Platform/Paths.h"
#include "Platform/RetiredInstances.h"
#include "Retrieval/ChunkTerms.h"
#include "Retrieval/EmbeddingService.h"
#include "Retrieval/HugePages.h"
#include "Retrieval/KeywordPostings.h"
#include "Retrieval/RetrievalLog.h"
#include "Retrieval/SearchParts.h"
#include "Retrieval/VectorFile.h"
#include "Retrieval/VectorScan.h"
#include "Retrieval/VectorScoring.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QThreadPool>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace {

// One entry's identifiers and labels; its vector lives in the course's matrix, its text in the
// course's text block, and what the boosts read in compact columns.
struct StoredEntry
{
    QString chunkId;
    std::int64_t courseId = 0;
    QString sourceContentId;
    ContentSourceType sourceType = ContentSourceType::page;
    QString title;
    ContentCategory category = ContentCategory::uncategorized;
    QStringList tags;
    std::int64_t chunkIndex = 0;
};

// Texts stored one after another in blocks of a fixed size, so a course's texts take what they
// need: no block grows by copying. A block is one huge page where the system has them (a
// course's texts are megabytes, dear to fault in 4 KiB at a time); once the course is read,
// the last block's texts move to memory of their exact size, so no block is kept larger than
// what fills it.
class TextBlocks
{
public:
    void append(std::string_view text)
    {
        if (m_blocks.empty() || m_blocks.back().size() - m_used < text.size()) {
            m_blocks.emplace_back(std::max(blockSize, text.size()));
            m_used = 0;
            m_firstInBlock = m_spans.size();
        }
        char *start = m_blocks.back().data() + m_used;
        std::copy(text.begin(), text.end(), start);
        m_used += text.size();
        m_spans.push_back(Span{start, text.size()});
    }
    void reserve(std::size_t count) { m_spans.reserve(count); }
    void seal()
    {
        if (m_blocks.empty() || m_used == m_blocks.back().size())
            return;
        HugePages::Array<char> exact(m_used);
        const char *old = m_blocks.back().data();
        std::copy(old, old + m_used, exact.data());
        for (std::size_t row = m_firstInBlock; row < m_spans.size(); ++row)
            m_spans[row].start = exact.data() + (m_spans[row].start - old);
        m_blocks.back() = std::move(exact);
    }
    QString at(std::size_t row) const { return QString::fromUtf8(m_spans[row].start, qsizetype(m_spans[row].size)); }

private:
    static constexpr std::size_t blockSize = HugePages::hugePageSize;
    struct Span
    {
        const char *start;
        std::size_t size;
    };
    std::vector<HugePages::Array<char>> m_blocks;
    std::size_t m_used = 0;
    std::size_t m_firstInBlock = 0; // the first span in the last block
    std::vector<Span> m_spans;
};

// Rows scored per step of the search: the block's dot products and scores stay in the first-level cache.
constexpr std::size_t searchBlockRows = 512;
constexpr int maxParallelLoads = 4;

std::unique_ptr<VectorStore> &sharedSlot()
{
    static std::unique_ptr<VectorStore> slot;
    return slot;
}
std::mutex &sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::mutex &persistMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool allFinite(const std::vector<float> &vector)
{
    return std::all_of(vector.begin(), vector.end(), [](float value) { return std::isfinite(value); });
}

// Finite weights, ids in increasing order: a sparse part the index can add up.
bool wellFormed(const SentenceEmbeddingKeywords::Vector &keywords)
{
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        if (!std::isfinite(keywords[i].weight) || (i > 0 && keywords[i].id <= keywords[i - 1].id))
            return false;
    }
    return true;
}

float squaredNorm(const SentenceEmbeddingKeywords::Vector &keywords)
{
    float sum = 0.0f;
    for (const SentenceEmbeddingKeywords::Keyword &keyword : keywords)
        sum += keyword.weight * keyword.weight;
    return sum;
}

} // namespace

struct VectorStore::CourseIndex
{
    QString model;
    int dimension = 0;
    std::int64_t chunkCount = 0;
    std::vector<StoredEntry> entries;
    // Every entry's text, UTF-8 (half the memory of UTF-16), converted only for the few entries
    // a search returns.
    TextBlocks texts;
    std::vector<float> matrix; // entries.size() × dimension, row-major
    std::vector<float> norms;  // square root of each row's sum of squares
    // What the boosts read, one compact column per intent, so the scoring pass never touches
    // the entries themselves.
    std::array<std::vector<std::uint8_t>, allQueryIntents.size()> preferred;
    std::array<std::vector<std::uint8_t>, allQueryIntents.size()> tagHits;
    std::vector<std::int64_t> lastModifiedMs; // VectorScoring::noDate when absent
    // Each entry's token counts for the keyword re-ranking, made when the entry came in.
    ChunkTerms::Table terms;
    KeywordPostings keywords;

    std::size_t rows() const { return entries.size(); }
    bool complete() const { return std::int64_t(entries.size()) >= chunkCount; }
    QString text(std::size_t row) const { return texts.at(row); }
};

// Fills a course index one entry at a time, from a replacement's entries or straight from a file.
class VectorStore::IndexBuilder
{
public:
    IndexBuilder(int dimension, std::int64_t chunkCount, KeywordPostings::BlockCache *keywordBlocks = nullptr)
        : m_index(std::make_shared<CourseIndex>()), m_keywords(keywordBlocks)
    {
        m_index->dimension = dimension;
        m_index->chunkCount = chunkCount;
    }

    void reserve(std::size_t rows)
    {
        m_index->entries.reserve(rows);
        m_index->texts.reserve(rows);
        m_index->matrix.reserve(rows * std::size_t(m_index->dimension));
        m_index->lastModifiedMs.reserve(rows);
        m_keywordSquares.reserve(rows);
        for (std::size_t i = 0; i < allQueryIntents.size(); ++i) {
            m_index->preferred[i].reserve(rows);
            m_index->tagHits[i].reserve(rows);
        }
    }

    // `vector` holds `dimension` finite components; `keywords` is well formed. A file's entry
    // also brings each keyword's place in the file's dictionary (`numbers`, `dictionary`).
    void append(StoredEntry stored, std::string_view textUtf8, const float *vector,
                const SentenceEmbeddingKeywords::Vector &keywords, std::optional<std::int64_t> lastModifiedMs,
                const std::uint32_t *numbers = nullptr, const std::vector<std::uint64_t> *dictionary = nullptr)
    {
        CourseIndex &index = *m_index;
        // Chunks of one item share their labels: keep one copy of each.
        if (!index.entries.empty()) {
            const StoredEntry &previous = index.entries.back();
            if (stored.title == previous.title)
                stored.title = previous.title;
            if (stored.sourceContentId == previous.sourceContentId)
                stored.sourceContentId = previous.sourceContentId;
        }
        if (index.entries.empty() || stored.tags != index.entries.back().tags) {
            for (std::size_t i = 0; i < allQueryIntents.size(); ++i) {
                const QSet<QString> &intentTags = QueryIntents::relevantTags(allQueryIntents[i]);
                int hits = 0;
                for (const QString &tag : stored.tags)
                    hits += intentTags.contains(tag) ? 1 : 0;
                m_tagHits[i] = std::uint8_t(std::min(hits, 255));
            }
        } else {
            stored.tags = index.entries.back().tags;
        }
        for (std::size_t i = 0; i < allQueryIntents.size(); ++i) {
            index.preferred[i].push_back(preferredCategories(allQueryIntents[i]).contains(stored.category) ? 1 : 0);
            index.tagHits[i].push_back(m_tagHits[i]);
        }
        index.lastModifiedMs.push_back(lastModifiedMs.value_or(VectorScoring::noDate));
        index.terms.add(textUtf8);
        index.texts.append(textUtf8);
        index.matrix.insert(index.matrix.end(), vector, vector + index.dimension);
        if (numbers && dictionary)
            m_keywords.add(keywords, numbers, *dictionary);
        else
            m_keywords.add(keywords);
        m_keywordSquares.push_back(squaredNorm(keywords));
        index.entries.push_back(std::move(stored));
    }

    std::shared_ptr<CourseIndex> finish()
    {
        CourseIndex &index = *m_index;
        index.texts.seal();
        index.terms.finish();
        index.norms.resize(index.rows());
        VectorScan::rowSquaredNorms(index.matrix.data(), index.rows(), std::size_t(index.dimension), index.norms.data());
        for (std::size_t row = 0; row < index.rows(); ++row)
            index.norms[row] = std::sqrt(index.norms[row] + m_keywordSquares[row]);
        index.keywords = m_keywords.finish();
        std::vector<float>().swap(m_keywordSquares);
        return std::move(m_index);
    }

private:
    std::shared_ptr<CourseIndex> m_index;
    KeywordPostings::Builder m_keywords;
    std::vector<float> m_keywordSquares;
    std::array<std::uint8_t, allQueryIntents.size()> m_tagHits{};
};

// A prewarm worker keeps one for all the courses it reads.
struct VectorStore::CourseReader
{
    VectorFile::Reader file;
    KeywordPostings::BlockCache keywordBlocks;
};

VectorStore::VectorStore(ModelProvider model, Clock clock) : m_model(std::move(model)), m_clock(std::move(clock))
{
    if (!m_model)
        m_model = [] { return EmbeddingService::shared().modelIdentity(); };
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
}

VectorStore::~VectorStore() = default;

VectorStore &VectorStore::shared()
{
    std::lock_guard lock(sharedMutex());
    if (!sharedSlot())
        sharedSlot() = std::make_unique<VectorStore>(ModelProvider{});
    return *sharedSlot();
}

void VectorStore::resetShared(ModelProvider model, Clock clock)
{
    std::lock_guard lock(sharedMutex());
    // A search or load started before the reset may still be inside the old instance: it lives on
    // until the process ends, its indexes let go.
    if (std::unique_ptr<VectorStore> &old = sharedSlot()) {
        old->clearAll();
        RetiredInstances::retire(std::move(old));
    }
    sharedSlot() = std::make_unique<VectorStore>(std::move(model), std::move(clock));
}

QString VectorStore::embeddingsDirectory()
{
    const QString directory = Paths::dataDir() + QStringLiteral("/embeddings");
    (void)Paths::makePrivatePath(directory); // owner-only; a failure shows later as a failed write or a missing file
    return directory;
}

QString VectorStore::filePath(std::int64_t courseId)
{
    return embeddingsDirectory() + QStringLiteral("/vectors_") + QString::number(courseId) + QStringLiteral(".json");
}

const QList<ContentCategory> &VectorStore::preferredCategories(QueryIntent intent)
{
    static const QList<ContentCategory> dueDates{ContentCategory::assignment, ContentCategory::syllabus};
    static const QList<ContentCategory> assignmentDetails{ContentCategory::assignment};
    static const QList<ContentCategory> examInfo{ContentCategory::exam};
    static const QList<ContentCategory> coursePolicy{ContentCategory::syllabus, ContentCategory::administrative};
    static const QList<ContentCategory> announcements{ContentCategory::announcement};
    static const QList<ContentCategory> conceptExplanation{ContentCategory::lecture, ContentCategory::reading};
    static const QList<ContentCategory> none;
    switch (intent) {
    case QueryIntent::dueDates: return dueDates;
    case QueryIntent::assignmentDetails: return assignmentDetails;
    case QueryIntent::examInfo: return examInfo;
    case QueryIntent::coursePolicy: return coursePolicy;
    case QueryIntent::announcements: return announcements;
    case QueryIntent::conceptExplanation: return conceptExplanation;
    case QueryIntent::generalQuestion: return none;
    }
    return none;
}

std::shared_ptr<VectorStore::CourseIndex>
VectorStore::buildIndex(const QList<VectorEntry> &entries, int dimension, std::int64_t chunkCount, qsizetype *dropped) const
{
    IndexBuilder builder(dimension, chunkCount);
    builder.reserve(std::size_t(entries.size()));
    *dropped = 0;
    for (const VectorEntry &entry : entries) {
        if (int(entry.embedding.size()) != dimension || !allFinite(entry.embedding) || !wellFormed(entry.keywords)) {
            ++*dropped;
            continue;
        }
        StoredEntry stored;
        stored.chunkId = entry.chunkId;
        stored.courseId = entry.courseId;
        stored.sourceContentId = entry.sourceContentId;
        stored.sourceType = entry.sourceType;
        stored.title = entry.title;
        stored.category = entry.category;
        stored.tags = entry.tags;
        stored.chunkIndex = entry.chunkIndex;
        const QByteArray text = entry.text.toUtf8();
        std::optional<std::int64_t> lastModifiedMs;
        if (entry.lastModified)
            lastModifiedMs = entry.lastModified->toMSecsSinceEpoch();
        builder.append(std::move(stored), std::string_view(text.constData(), std::size_t(text.size())),
                       entry.embedding.data(), entry.keywords, lastModifiedMs);
    }
    return builder.finish();
}

VectorEntry VectorStore::entryAt(const CourseIndex &index, std::size_t row)
{
    const StoredEntry &stored = index.entries[row];
    VectorEntry entry;
    entry.chunkId = stored.chunkId;
    entry.courseId = stored.courseId;
    entry.sourceContentId = stored.sourceContentId;
    entry.sourceType = stored.sourceType;
    entry.title = stored.title;
    entry.category = stored.category;
    entry.tags = stored.tags;
    entry.text = index.text(row);
    entry.chunkIndex = stored.chunkIndex;
    const float *vector = index.matrix.data() + row * std::size_t(index.dimension);
    entry.embedding.assign(vector, vector + index.dimension);
    if (index.lastModifiedMs[row] != VectorScoring::noDate)
        entry.lastModified = QDateTime::fromMSecsSinceEpoch(index.lastModifiedMs[row], Qt::UTC);
    return entry;
}

std::shared_ptr<const VectorStore::CourseIndex> VectorStore::readCourseFile(std::int64_t courseId, CourseReader &reader) const
{
    const QString path = filePath(courseId);
    if (!QFile::exists(path))
        return nullptr;
    auto fail = [courseId](const QString &reason) {
        qCInfo(lcVectorStore).noquote()
            << QStringLiteral("❌ [VectorStore] Failed to load course %1: %2").arg(courseId).arg(reason);
        return nullptr;
    };
    const auto model = m_model();
    if (!model)
        return fail(QStringLiteral("no embedding model is available to read it with"));
    // Parsed straight into the index: no document tree, no list of entries in between.
    IndexBuilder builder(model->second, 0, &reader.keywordBlocks);
    const auto read = reader.file.decodeFile(
        path, model->first, model->second,
        [&](std::size_t count) { builder.reserve(count); },
        [&](const VectorFile::EntryView &view) {
            StoredEntry stored;
            stored.chunkId = QString::fromUtf8(view.chunkId.data(), qsizetype(view.chunkId.size()));
            stored.courseId = view.courseId;
            stored.sourceContentId = QString::fromUtf8(view.sourceContentId.data(), qsizetype(view.sourceContentId.size()));
            stored.sourceType = view.sourceType;
            stored.title = QString::fromUtf8(view.title.data(), qsizetype(view.title.size()));
            stored.category = view.category;
            stored.tags.reserve(qsizetype(view.tags->size()));
            for (const std::string_view tag : *view.tags)
                stored.tags.append(QString::fromUtf8(tag.data(), qsizetype(tag.size())));
            stored.chunkIndex = view.chunkIndex;
            std::optional<std::int64_t> lastModifiedMs;
            if (view.lastModified)
                lastModifiedMs = VectorFile::dateFromReferenceSeconds(*view.lastModified).toMSecsSinceEpoch();
            builder.append(std::move(stored), view.text, view.embedding, *view.keywords, lastModifiedMs, view.keywordNumbers,
                           view.keywordIds);
        });
    if (!read) {
        if (read.error() == VectorFile::ReadError::OtherModel) {
            // Not an error of the file: it will be rebuilt at the next ingestion.
            qCInfo(lcVectorStore).noquote()
                << QStringLiteral("📂 [VectorStore] Ignored the index of course %1: made with another embedding model")
                       .arg(courseId);
            return nullptr;
        }
        return fail(VectorFile::message(read.error()));
    }
    auto index = builder.finish();
    index->model = model->first;
    index->chunkCount = read->chunkCount;
    if (read->droppedNonFinite > 0) {
        qCInfo(lcVectorStore).noquote()
            << QStringLiteral("⚠️ [VectorStore] Skipped %1 entries of course %2 whose vectors are not finite")
                   .arg(read->droppedNonFinite).arg(courseId);
    }
    qCInfo(lcVectorStore).noquote()
        << QStringLiteral("📂 [VectorStore] Loaded %1 entries for course %2 from disk").arg(index->rows()).arg(courseId);
    return index;
}

void VectorStore::loadCourse(std::int64_t courseId)
{
    CourseReader reader;
    loadCourse(courseId, reader);
}

void VectorStore::loadCourse(std::int64_t courseId, CourseReader &reader)
{
    {
        // The common case, a course already in memory, takes only the shared lock.
        std::shared_lock lock(m_mutex);
        const auto found = m_slots.find(courseId);
        if (found != m_slots.end() && found->second.state == SlotState::Ready)
            return;
    }
    {
        std::unique_lock lock(m_mutex);
        const auto found = m_slots.find(courseId);
        if (found != m_slots.end()) {
            m_loaded.wait(lock, [&] { return m_slots[courseId].state == SlotState::Ready; });
            return;
        }
        m_slots[courseId] = Slot{}; // looked for once per process, even when reading fails
    }
    auto index = readCourseFile(courseId, reader); // without the lock: other courses load meanwhile
    {
        std::unique_lock lock(m_mutex);
        Slot &slot = m_slots[courseId];
        if (slot.state == SlotState::Loading) { // a replacement made meanwhile wins
            slot.index = index && index->rows() > 0 ? index : nullptr;
            slot.state = SlotState::Ready;
        }
    }
    m_loaded.notify_all();
}

void VectorStore::clearAll()
{
    {
        std::unique_lock lock(m_mutex);
        for (auto slot = m_slots.begin(); slot != m_slots.end();) {
            if (slot->second.state == SlotState::Loading) {
                slot->second.index = nullptr;
                slot->second.state = SlotState::Ready;
                ++slot;
            } else {
                slot = m_slots.erase(slot);
            }
        }
    }
    m_loaded.notify_all();
}

void VectorStore::prewarm(const QList<std::int64_t> &courseIds)
{
    QList<std::int64_t> unique;
    for (const std::int64_t id : courseIds) {
        if (!unique.contains(id))
            unique.append(id);
    }
    // A few courses at a time: each one being parsed holds its file and the parser's buffers,
    // so more threads would mostly raise the peak memory.
    QThreadPool pool;
    pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, maxParallelLoads));
    // Each course being read takes a reader from here and puts it back: a reader's buffers serve
    // course after course instead of fresh memory for every file. Once every course has been
    // started, a reader is dropped as soon as its course is read, while the others finish.
    std::mutex readersMutex;
    std::vector<std::unique_ptr<CourseReader>> readers;
    qsizetype started = 0;
    QtConcurrent::blockingMap(&pool, unique, [&](std::int64_t id) {
        std::unique_ptr<CourseReader> reader;
        {
            std::lock_guard lock(readersMutex);
            ++started;
            if (!readers.empty()) {
                reader = std::move(readers.back());
                readers.pop_back();
            }
        }
        if (!reader)
            reader = std::make_unique<CourseReader>();
        loadCourse(id, *reader);
        std::lock_guard lock(readersMutex);
        if (started < unique.size())
            readers.push_back(std::move(reader));
        else
            reader.reset();
    });
    readers.clear();
#ifdef __GLIBC__
    malloc_trim(0); // hand the parsers' freed buffers back to the system
#endif
    qCInfo(lcVectorStore).noquote() << QStringLiteral("🔥 [VectorStore] Pre-warmed %1 courses (%2 total entries)")
                                           .arg(courseIds.size()).arg(totalEntryCount());
}

QCoro::Task<void> VectorStore::prewarmAsync(QList<std::int64_t> courseIds)
{
    co_await QtConcurrent::run(&VectorStore::prewarm, this, courseIds);
}

std::int64_t VectorStore::totalEntryCount() const
{
    std::shared_lock lock(m_mutex);
    std::int64_t total = 0;
    for (const auto &[id, slot] : m_slots) {
        if (slot.index)
            total += std::int64_t(slot.index->rows());
    }
    return total;
}

std::int64_t VectorStore::entryCount(std::int64_t courseId) const
{
    std::shared_lock lock(m_mutex);
    const auto found = m_slots.find(courseId);
    return found != m_slots.end() && found->second.index ? std::int64_t(found->second.index->entries.size()) : 0;
}

QString VectorStore::message(ReplaceError error)
{
    switch (error) {
    case ReplaceError::EmptySet: return QStringLiteral("No passage of the course could be embedded; the search index was kept.");
    case ReplaceError::IncompleteSet:
        return QStringLiteral("Some passages of the course could not be embedded; the complete search index was kept.");
    case ReplaceError::NoModel: return QStringLiteral("No embedding model is available to build the search index with.");
    case ReplaceError::NotSaved: return QStringLiteral("The course's search index could not be saved; the previous one was kept.");
    }
    return {};
}

std::expected<void, VectorStore::ReplaceError>
VectorStore::replaceAll(const QList<VectorEntry> &entries, std::int64_t courseId, std::optional<std::int64_t> chunkCount)
{
    const auto model = m_model();
    const int dimension = model ? model->second : (entries.isEmpty() ? 0 : int(entries.first().embedding.size()));
    qsizetype dropped = 0;
    auto index = buildIndex(entries, dimension, chunkCount.value_or(entries.size()), &dropped);
    if (model)
        index->model = model->first;
    if (dropped > 0) {
        qCInfo(lcVectorStore).noquote()
            << QStringLiteral("⚠️ [VectorStore] Dropped %1 entries for course %2 whose vectors are not finite or not %3 long")
                   .arg(dropped).arg(courseId).arg(dimension);
    }
    if (index->entries.empty()) {
        qCInfo(lcVectorStore).noquote()
            << QStringLiteral("⚠️ [VectorStore] Kept the existing entries for course %1: the new set is empty").arg(courseId);
        return std::unexpected(ReplaceError::EmptySet);
    }

    loadCourse(courseId); // the stored index decides whether a partial set may replace it
    // Held from the check to the swap: replacements of one course follow each other whole, on
    // disk and in memory alike.
    std::lock_guard persistLock(persistMutex());
    {
        std::shared_lock lock(m_mutex);
        const auto found = m_slots.find(courseId);
        const bool storedComplete = found != m_slots.end() && found->second.index && found->second.index->complete();
        if (!index->complete() && storedComplete) {
            qCInfo(lcVectorStore).noquote()
                << QStringLiteral("⚠️ [VectorStore] Kept the complete index of course %1: the new set holds only %2 of %3 chunks")
                       .arg(courseId).arg(index->entries.size()).arg(index->chunkCount);
            return std::unexpected(ReplaceError::IncompleteSet);
        }
    }
    // Disk first: when the write fails, memory keeps the index that is on disk, so this process
    // and the next one search the same entries, and the next run (which finds the old or no
    // index) embeds the course again.
    if (auto saved = persistIndex(courseId, *index); !saved)
        return std::unexpected(saved.error());
    {
        std::unique_lock lock(m_mutex);
        Slot &slot = m_slots[courseId];
        slot.index = index;
        slot.state = SlotState::Ready;
    }
    m_loaded.notify_all();
    qCInfo(lcVectorStore).noquote() << QStringLiteral("🔄 [VectorStore] Replaced all entries for course %1 (count: %2)")
                                           .arg(courseId).arg(index->entries.size());
    return {};
}

std::expected<void, VectorStore::ReplaceError> VectorStore::persist(std::int64_t courseId)
{
    std::shared_ptr<const CourseIndex> index;
    {
        std::shared_lock lock(m_mutex);
        const auto found = m_slots.find(courseId);
        if (found == m_slots.end() || !found->second.index)
            return {};
        index = found->second.index;
    }
    std::lock_guard persistLock(persistMutex());
    return persistIndex(courseId, *index);
}

std::expected<void, VectorStore::ReplaceError> VectorStore::persistIndex(std::int64_t courseId, const CourseIndex &index) const
{
    auto fail = [courseId](ReplaceError error, const QString &reason) -> std::expected<void, ReplaceError> {
        qCInfo(lcVectorStore).noquote()
            << QStringLiteral("❌ [VectorStore] Failed to persist course %1: %2").arg(courseId).arg(reason);
        return std::unexpected(error);
    };
    if (index.model.isEmpty())
        return fail(ReplaceError::NoModel, QStringLiteral("no embedding model is available to name in the file"));
    QList<VectorEntry> entries;
    entries.reserve(qsizetype(index.entries.size()));
    std::vector<SentenceEmbeddingKeywords::Vector> keywords = index.keywords.byRow(index.rows());
    for (std::size_t row = 0; row < index.entries.size(); ++row) {
        entries.append(entryAt(index, row));
        entries.back().keywords = std::move(keywords[row]);
    }
    const QByteArray bytes = VectorFile::encode(index.model, index.dimension, index.chunkCount, entries);
    if (auto written = AtomicFile::write(filePath(courseId), bytes); !written)
        return fail(ReplaceError::NotSaved, AtomicFile::message(written.error()));
    qCInfo(lcVectorStore).noquote() << QStringLiteral("💾 [VectorStore] Persisted %1 entries for course %2 (%3 bytes)")
                                           .arg(entries.size()).arg(courseId).arg(bytes.size());
    return {};
}

QList<VectorSearchResult> VectorStore::search(const std::vector<float> &queryEmbedding, std::int64_t courseId,
                                              std::int64_t topK, QueryIntent intent, float minScore)
{
    return search(SentenceVector{queryEmbedding, {}}, courseId, topK, intent, minScore);
}

QList<VectorSearchResult> VectorStore::search(const SentenceVector &queryVector, std::int64_t courseId,
                                              std::int64_t topK, QueryIntent intent, float minScore)
{
    return searchWithKeywordCandidates(queryVector, {}, courseId, topK, 0, intent, minScore);
}

QList<VectorSearchResult> VectorStore::searchWithKeywordCandidates(const SentenceVector &queryVector,
                                                                   const QStringList &queryTokens, std::int64_t courseId,
                                                                   std::int64_t topK, std::int64_t keywordTopK,
                                                                   QueryIntent intent, float minScore)
{
    const std::vector<float> &queryEmbedding = queryVector.dense;
    loadCourse(courseId);
    std::shared_ptr<const CourseIndex> index;
    {
        std::shared_lock lock(m_mutex);
        const auto found = m_slots.find(courseId);
        if (found != m_slots.end())
            index = found->second.index; // immutable: searched without holding the lock
    }
    if (!index || index->entries.empty()) {
        qCInfo(lcVectorStore).noquote() << QStringLiteral("🔍 [VectorStore] No entries for course %1").arg(courseId);
        return {};
    }

    const std::size_t rows = index->rows();
    const std::size_t dimension = std::size_t(index->dimension);
    // A query of another length, or with a component that is not finite, is compared with
    // nothing: every similarity is 0 and only the boosts count.
    VectorScoring::Query query;
    query.comparable = queryEmbedding.size() == dimension && !queryEmbedding.empty() && allFinite(queryEmbedding)
                       && wellFormed(queryVector.keywords);
    // The keyword part of every row's dot product, from the lists of the query's keywords only.
    // Kept per thread: a course of 100,000 rows needs 400 KB, too much to ask fresh each time.
    thread_local std::vector<float> keywordDots;
    bool anyKeyword = false;
    if (query.comparable) {
        float squares = 0.0f;
        for (const float value : queryEmbedding)
            squares += value * value;
        query.norm = std::sqrt(squares + squaredNorm(queryVector.keywords));
        if (!queryVector.keywords.empty() && index->keywords.keywordCount() > 0) {
            keywordDots.assign(rows, 0.0f);
            anyKeyword = index->keywords.accumulate(queryVector.keywords, keywordDots);
        }
    }
    const float *keywordSums = anyKeyword ? keywordDots.data() : nullptr;
    query.nowMs = m_clock().toMSecsSinceEpoch();
    const std::size_t intentIndex = std::size_t(intent);
    const VectorScoring::BoostColumns columns{index->norms.data(), index->preferred[intentIndex].data(),
                                              index->tagHits[intentIndex].data(), index->lastModifiedMs.data()};

    // One pass over the matrix, a block at a time: dot products, boosts and the running best
    // rows, without touching the entries' texts.
    const std::size_t limit = std::size_t(std::max<std::int64_t>(topK, 0));
    const auto scanRows = [&](std::size_t begin, std::size_t end) {
        VectorScoring::TopK best(limit, minScore);
        alignas(64) float dots[searchBlockRows];
        alignas(64) float scores[searchBlockRows];
        for (std::size_t first = begin; first < end; first += searchBlockRows) {
            const std::size_t count = std::min(searchBlockRows, end - first);
            if (query.comparable) {
                VectorScan::dotProducts(index->matrix.data() + first * dimension, count, dimension,
                                        queryEmbedding.data(), dots);
                if (keywordSums) {
                    for (std::size_t i = 0; i < count; ++i)
                        dots[i] += keywordSums[first + i];
                }
            }
            VectorScoring::scoreBlock(dots, columns, first, count, query, scores);
            best.offer(scores, std::uint32_t(first), count);
        }
        return best.take();
    };
    std::vector<VectorScoring::Hit> hits = SearchParts::scan(rows, limit, scanRows);

    // The course's BM25 for the question's words: the rows it puts first are candidates too,
    // with their whole scores (a row's dot product does not depend on the rows scanned with it),
    // whatever those scores: the minimum keeps out what is far from the question, and a passage
    // that holds the question's words is not.
    thread_local std::vector<float> keywordScores;
    bool anyKeywordScore = false;
    if (!queryTokens.isEmpty()) {
        std::vector<std::uint64_t> keys;
        keys.reserve(std::size_t(queryTokens.size()));
        for (const QString &token : queryTokens)
            keys.push_back(ChunkTerms::key(token));
        anyKeywordScore = index->terms.bm25(keys, keywordScores);
    }
    if (anyKeywordScore && keywordTopK > 0) {
        VectorScoring::TopK byKeywords(std::size_t(keywordTopK), std::numeric_limits<float>::min());
        for (std::size_t first = 0; first < rows; first += searchBlockRows)
            byKeywords.offer(keywordScores.data() + first, std::uint32_t(first), std::min(searchBlockRows, rows - first));
        const std::size_t vectorHits = hits.size();
        for (const VectorScoring::Hit &candidate : byKeywords.take()) {
            const auto taken = std::find_if(hits.begin(), hits.begin() + std::ptrdiff_t(vectorHits),
                                            [&](const VectorScoring::Hit &hit) { return hit.row == candidate.row; });
            if (taken != hits.begin() + std::ptrdiff_t(vectorHits))
                continue;
            float dot = 0.0f;
            if (query.comparable) {
                VectorScan::dotProducts(index->matrix.data() + std::size_t(candidate.row) * dimension, 1, dimension,
                                        queryEmbedding.data(), &dot);
                if (keywordSums)
                    dot += keywordSums[candidate.row];
            }
            float score = 0.0f;
            VectorScoring::scoreBlock(&dot, columns, candidate.row, 1, query, &score);
            hits.push_back(VectorScoring::Hit{score, candidate.row});
        }
        std::sort(hits.begin(), hits.end(), VectorScoring::outranks);
    }
    QList<VectorSearchResult> results;
    results.reserve(qsizetype(hits.size()));
    for (const VectorScoring::Hit &hit : hits)
        results.append(VectorSearchResult{entryAt(*index, hit.row), hit.score,
                                          anyKeywordScore ? std::optional(keywordScores[hit.row])
                                          : queryTokens.isEmpty() ? std::nullopt : std::optional(0.0f)});
    if (!results.isEmpty()) {
        qCInfo(lcVectorStore).noquote()
            << QStringLiteral("🔍 [VectorStore] Search returned %1 results (best: %2, worst: %3) from %4 entries (intent: %5)")
                   .arg(results.size())
                   .arg(double(results.first().score), 0, 'f', 3)
                   .arg(double(results.last().score), 0, 'f', 3)
                   .arg(rows)
                   .arg(QueryIntents::textForm(intent));
    }
    return results;
}
