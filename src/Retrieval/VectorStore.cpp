#include "Retrieval/VectorStore.h"

#include "Platform/AtomicFile.h"
#include "Platform/Paths.h"
#include "Retrieval/EmbeddingService.h"
#include "Retrieval/RetrievalLog.h"
#include "Retrieval/VectorFile.h"
#include "Retrieval/VectorScan.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

constexpr float categoryBoost = 0.05f;
constexpr float tagBoost = 0.03f;
constexpr double secondsPerDay = 86400.0;

// One entry without its vector (that lives in the course's matrix); the text is kept as UTF-8,
// half the memory of UTF-16, and converted only for the few entries a search returns.
struct StoredEntry
{
    QString chunkId;
    std::int64_t courseId = 0;
    QString sourceContentId;
    ContentSourceType sourceType = ContentSourceType::page;
    QString title;
    ContentCategory category = ContentCategory::uncategorized;
    QStringList tags;
    QByteArray text;
    std::int64_t chunkIndex = 0;
    std::optional<std::int64_t> lastModifiedMs; // milliseconds since the Unix epoch
    std::array<std::uint8_t, allQueryIntents.size()> tagHits{}; // entry tags in each intent's tag set
};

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

// Whole days compared in milliseconds: the same answer as dividing by 86,400 seconds, without a
// division per entry.
float recencyBoost(std::int64_t nowMs, std::int64_t lastModifiedMs)
{
    constexpr std::int64_t dayMs = std::int64_t(secondsPerDay) * 1000;
    const std::int64_t age = nowMs - lastModifiedMs;
    if (age <= dayMs)
        return 0.05f; // includes dates in the future
    if (age <= 3 * dayMs)
        return 0.04f;
    if (age <= 7 * dayMs)
        return 0.02f;
    return 0.0f;
}

} // namespace

struct VectorStore::CourseIndex
{
    QString model;
    int dimension = 0;
    std::int64_t chunkCount = 0;
    std::vector<StoredEntry> entries;
    std::vector<float> matrix; // entries.size() × dimension, row-major
    std::vector<float> norms;  // square root of each row's sum of squares
    // What the boosts read, one compact row per entry, so the scoring pass stays in cache.
    std::vector<std::uint8_t> categories;
    std::vector<std::array<std::uint8_t, allQueryIntents.size()>> tagHits;
    std::vector<std::int64_t> lastModifiedMs; // noDate when absent
    static constexpr std::int64_t noDate = std::numeric_limits<std::int64_t>::min();

    bool complete() const { return std::int64_t(entries.size()) >= chunkCount; }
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
    sharedSlot() = std::make_unique<VectorStore>(std::move(model), std::move(clock));
}

QString VectorStore::embeddingsDirectory()
{
    const QString directory = Paths::dataDir() + QStringLiteral("/embeddings");
    QDir().mkpath(directory); // a failure shows later as a failed write or a missing file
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

std::shared_ptr<const VectorStore::CourseIndex>
VectorStore::buildIndex(QList<VectorEntry> entries, int dimension, std::int64_t chunkCount, qsizetype *dropped) const
{
    auto index = std::make_shared<CourseIndex>();
    index->dimension = dimension;
    index->chunkCount = chunkCount;
    index->entries.reserve(std::size_t(entries.size()));
    index->matrix.reserve(std::size_t(entries.size()) * std::size_t(dimension));
    *dropped = 0;
    for (VectorEntry &entry : entries) {
        if (int(entry.embedding.size()) != dimension || !allFinite(entry.embedding)) {
            ++*dropped;
            continue;
        }
        StoredEntry stored;
        stored.chunkId = std::move(entry.chunkId);
        stored.courseId = entry.courseId;
        stored.sourceContentId = std::move(entry.sourceContentId);
        stored.sourceType = entry.sourceType;
        stored.title = std::move(entry.title);
        stored.category = entry.category;
        stored.tags = std::move(entry.tags);
        stored.text = entry.text.toUtf8();
        stored.chunkIndex = entry.chunkIndex;
        if (entry.lastModified)
            stored.lastModifiedMs = entry.lastModified->toMSecsSinceEpoch();
        for (std::size_t i = 0; i < allQueryIntents.size(); ++i) {
            const QSet<QString> &intentTags = QueryIntents::relevantTags(allQueryIntents[i]);
            int hits = 0;
            for (const QString &tag : stored.tags)
                hits += intentTags.contains(tag) ? 1 : 0;
            stored.tagHits[i] = std::uint8_t(std::min(hits, 255));
        }
        index->matrix.insert(index->matrix.end(), entry.embedding.begin(), entry.embedding.end());
        index->entries.push_back(std::move(stored));
    }
    for (const StoredEntry &stored : index->entries) {
        index->categories.push_back(std::uint8_t(stored.category));
        index->tagHits.push_back(stored.tagHits);
        index->lastModifiedMs.push_back(stored.lastModifiedMs.value_or(CourseIndex::noDate));
    }
    index->norms.resize(index->entries.size());
    VectorScan::rowSquaredNorms(index->matrix.data(), index->entries.size(), std::size_t(dimension), index->norms.data());
    for (float &norm : index->norms)
        norm = std::sqrt(norm);
    return index;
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
    entry.text = QString::fromUtf8(stored.text);
    entry.chunkIndex = stored.chunkIndex;
    const float *vector = index.matrix.data() + row * std::size_t(index.dimension);
    entry.embedding.assign(vector, vector + index.dimension);
    if (stored.lastModifiedMs)
        entry.lastModified = QDateTime::fromMSecsSinceEpoch(*stored.lastModifiedMs, Qt::UTC);
    return entry;
}

std::shared_ptr<const VectorStore::CourseIndex> VectorStore::readCourseFile(std::int64_t courseId) const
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    auto contents = VectorFile::decode(file.readAll(), model->first, model->second);
    if (!contents) {
        if (contents.error() == VectorFile::ReadError::OtherModel) {
            // Not an error of the file: it will be rebuilt at the next ingestion.
            qCInfo(lcVectorStore).noquote()
                << QStringLiteral("📂 [VectorStore] Ignored the index of course %1: made with another embedding model")
                       .arg(courseId);
            return nullptr;
        }
        return fail(VectorFile::message(contents.error()));
    }
    qsizetype dropped = 0;
    auto index = buildIndex(std::move(contents->entries), model->second, contents->chunkCount, &dropped);
    const_cast<CourseIndex &>(*index).model = model->first;
    dropped += contents->droppedNonFinite;
    if (dropped > 0) {
        qCInfo(lcVectorStore).noquote()
            << QStringLiteral("⚠️ [VectorStore] Skipped %1 entries of course %2 whose vectors are not finite")
                   .arg(dropped).arg(courseId);
    }
    qCInfo(lcVectorStore).noquote()
        << QStringLiteral("📂 [VectorStore] Loaded %1 entries for course %2 from disk").arg(index->entries.size()).arg(courseId);
    return index;
}

void VectorStore::loadCourse(std::int64_t courseId)
{
    {
        std::unique_lock lock(m_mutex);
        const auto found = m_slots.find(courseId);
        if (found != m_slots.end()) {
            m_loaded.wait(lock, [&] { return m_slots[courseId].state == SlotState::Ready; });
            return;
        }
        m_slots[courseId] = Slot{}; // looked for once per process, even when reading fails
    }
    auto index = readCourseFile(courseId); // without the lock: other courses load meanwhile
    {
        std::unique_lock lock(m_mutex);
        Slot &slot = m_slots[courseId];
        if (slot.state == SlotState::Loading) { // a replacement made meanwhile wins
            slot.index = index && !index->entries.empty() ? index : nullptr;
            slot.state = SlotState::Ready;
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
    QtConcurrent::blockingMap(unique, [this](std::int64_t id) { loadCourse(id); });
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
            total += std::int64_t(slot.index->entries.size());
    }
    return total;
}

std::int64_t VectorStore::entryCount(std::int64_t courseId) const
{
    std::shared_lock lock(m_mutex);
    const auto found = m_slots.find(courseId);
    return found != m_slots.end() && found->second.index ? std::int64_t(found->second.index->entries.size()) : 0;
}

bool VectorStore::replaceAll(const QList<VectorEntry> &entries, std::int64_t courseId, std::optional<std::int64_t> chunkCount)
{
    const auto model = m_model();
    const int dimension = model ? model->second : (entries.isEmpty() ? 0 : int(entries.first().embedding.size()));
    qsizetype dropped = 0;
    auto index = buildIndex(entries, dimension, chunkCount.value_or(entries.size()), &dropped);
    if (model)
        const_cast<CourseIndex &>(*index).model = model->first;
    if (dropped > 0) {
        qCInfo(lcVectorStore).noquote()
            << QStringLiteral("⚠️ [VectorStore] Dropped %1 entries for course %2 whose vectors are not finite or not %3 long")
                   .arg(dropped).arg(courseId).arg(dimension);
    }
    if (index->entries.empty()) {
        qCInfo(lcVectorStore).noquote()
            << QStringLiteral("⚠️ [VectorStore] Kept the existing entries for course %1: the new set is empty").arg(courseId);
        return false;
    }

    loadCourse(courseId); // the stored index decides whether a partial set may replace it
    std::lock_guard persistLock(persistMutex());
    {
        std::unique_lock lock(m_mutex);
        Slot &slot = m_slots[courseId];
        if (!index->complete() && slot.index && slot.index->complete()) {
            qCInfo(lcVectorStore).noquote()
                << QStringLiteral("⚠️ [VectorStore] Kept the complete index of course %1: the new set holds only %2 of %3 chunks")
                       .arg(courseId).arg(index->entries.size()).arg(index->chunkCount);
            return false;
        }
        slot.index = index;
        slot.state = SlotState::Ready;
    }
    m_loaded.notify_all();
    qCInfo(lcVectorStore).noquote() << QStringLiteral("🔄 [VectorStore] Replaced all entries for course %1 (count: %2)")
                                           .arg(courseId).arg(index->entries.size());
    persistIndex(courseId, *index);
    return true;
}

void VectorStore::persist(std::int64_t courseId)
{
    std::shared_ptr<const CourseIndex> index;
    {
        std::shared_lock lock(m_mutex);
        const auto found = m_slots.find(courseId);
        if (found == m_slots.end() || !found->second.index)
            return;
        index = found->second.index;
    }
    std::lock_guard persistLock(persistMutex());
    persistIndex(courseId, *index);
}

void VectorStore::persistIndex(std::int64_t courseId, const CourseIndex &index) const
{
    auto fail = [courseId](const QString &reason) {
        qCInfo(lcVectorStore).noquote()
            << QStringLiteral("❌ [VectorStore] Failed to persist course %1: %2").arg(courseId).arg(reason);
    };
    if (index.model.isEmpty())
        return fail(QStringLiteral("no embedding model is available to name in the file"));
    QList<VectorEntry> entries;
    entries.reserve(qsizetype(index.entries.size()));
    for (std::size_t row = 0; row < index.entries.size(); ++row)
        entries.append(entryAt(index, row));
    const QByteArray bytes = VectorFile::encode(index.model, index.dimension, index.chunkCount, entries);
    if (auto written = AtomicFile::write(filePath(courseId), bytes); !written)
        return fail(AtomicFile::message(written.error()));
    qCInfo(lcVectorStore).noquote() << QStringLiteral("💾 [VectorStore] Persisted %1 entries for course %2 (%3 bytes)")
                                           .arg(entries.size()).arg(courseId).arg(bytes.size());
}

QList<VectorSearchResult> VectorStore::search(const std::vector<float> &queryEmbedding, std::int64_t courseId,
                                              std::int64_t topK, QueryIntent intent, float minScore)
{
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

    const std::size_t rows = index->entries.size();
    const std::size_t dimension = std::size_t(index->dimension);
    thread_local std::vector<float> dots;
    dots.assign(rows, 0.0f);
    // A query of another length, or with a component that is not finite, is compared with
    // nothing: every similarity is 0 and only the boosts count.
    bool comparable = queryEmbedding.size() == dimension && !queryEmbedding.empty() && allFinite(queryEmbedding);
    float queryNorm = 0.0f;
    if (comparable) {
        float squares = 0.0f;
        for (const float value : queryEmbedding)
            squares += value * value;
        queryNorm = std::sqrt(squares);
        VectorScan::dotProducts(index->matrix.data(), rows, dimension, queryEmbedding.data(), dots.data());
    }

    const QList<ContentCategory> &preferred = preferredCategories(intent);
    std::array<float, allContentCategories.size()> categoryBoosts{};
    for (const ContentCategory category : preferred)
        categoryBoosts[std::size_t(category)] = categoryBoost;
    const std::size_t intentIndex = std::size_t(intent);
    const bool intentHasTags = !QueryIntents::relevantTags(intent).isEmpty();
    const std::int64_t nowMs = m_clock().toMSecsSinceEpoch();

    thread_local std::vector<std::pair<float, std::uint32_t>> kept;
    kept.clear();
    for (std::size_t row = 0; row < rows; ++row) {
        float score = 0.0f;
        if (comparable) {
            const float denominator = queryNorm * index->norms[row];
            score = denominator > 0.0f ? dots[row] / denominator : 0.0f;
        }
        score += categoryBoosts[index->categories[row]];
        if (intentHasTags)
            score += float(index->tagHits[row][intentIndex]) * tagBoost;
        if (index->lastModifiedMs[row] != CourseIndex::noDate)
            score += recencyBoost(nowMs, index->lastModifiedMs[row]);
        if (score >= minScore)
            kept.emplace_back(score, std::uint32_t(row));
    }

    // Best first; equal scores keep their stored order.
    const auto better = [](const auto &a, const auto &b) { return a.first > b.first || (a.first == b.first && a.second < b.second); };
    const std::size_t count = std::min<std::size_t>(kept.size(), std::size_t(std::max<std::int64_t>(topK, 0)));
    std::partial_sort(kept.begin(), kept.begin() + std::ptrdiff_t(count), kept.end(), better);

    QList<VectorSearchResult> results;
    results.reserve(qsizetype(count));
    for (std::size_t i = 0; i < count; ++i)
        results.append(VectorSearchResult{entryAt(*index, kept[i].second), kept[i].first});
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
