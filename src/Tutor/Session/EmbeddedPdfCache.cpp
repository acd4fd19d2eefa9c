// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Session/EmbeddedPdfCache.h"


#include <coroutine>
#include <vector>

// One document's download: its result once done, and the tasks waiting for it meanwhile.
struct EmbeddedPdfCache::Entry
{
    bool done = false;
    std::optional<QString> text;
    std::vector<std::coroutine_handle<>> waiters;

    void finish(std::optional<QString> result)
    {
        done = true;
        text = std::move(result);
        for (std::coroutine_handle<> waiter : std::exchange(waiters, {}))
            waiter.resume();
    }
};

namespace {

struct EntryAwaiter
{
    std::shared_ptr<EmbeddedPdfCache::Entry> entry;
    bool await_ready() const noexcept { return entry->done; }
    void await_suspend(std::coroutine_handle<> waiter) { entry->waiters.push_back(waiter); }
    std::optional<QString> await_resume() const { return entry->text; }
};

// Holds only the entry: the download finishes (and wakes its waiters) whatever else has gone.
QCoro::Task<void> fill(FileDownloads::Context context, QUrl url, std::shared_ptr<EmbeddedPdfCache::Entry> entry)
{
    std::optional<QString> text = co_await FileDownloads::downloadPDF(std::move(context), std::move(url));
    entry->finish(std::move(text));
}

} // namespace

EmbeddedPdfCache::EmbeddedPdfCache() = default;
EmbeddedPdfCache::~EmbeddedPdfCache() = default;

QCoro::Task<std::optional<QString>> EmbeddedPdfCache::text(FileDownloads::Context context, QString pageKey, QUrl url)
{
    const QString key = pageKey + QLatin1Char('\n') + url.toString(QUrl::FullyEncoded);
    std::shared_ptr<Entry> entry = m_entries.value(key);
    if (!entry) {
        entry = std::make_shared<Entry>();
        m_entries.insert(key, entry);
        fill(std::move(context), url, entry);
    }
    // Nothing of `this` after the wait: the session may have closed meanwhile.
    EntryAwaiter awaiter{entry};
    std::optional<QString> result = co_await awaiter;
    co_return result;
}

void EmbeddedPdfCache::forgetFailures()
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it.value()->done && !it.value()->text)
            it = m_entries.erase(it);
        else
            ++it;
    }
}
