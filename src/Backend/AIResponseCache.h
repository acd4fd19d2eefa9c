// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// Answers of recent AI requests, kept in memory so that the same request asked again soon needs
// no token, no backend call and no event. Each entry lives as long as the request that stored it
// asked (its own time-to-live); expired entries go at the start of the next cached request.
//
// Only answers the backend accepted are stored: a failure sentence (signed out, time-out, server
// error) must not stand in for an answer once the cause is gone.
class AIResponseCache
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Entry
    {
        QString response;
        std::chrono::steady_clock::time_point timestamp;
        double ttl = 0; // seconds
        QString model{}; // the model that wrote it, as the backend said; empty when it did not
    };

    struct Hit
    {
        QString response;
        double ageSeconds = 0;
        QString model{};
    };

    explicit AIResponseCache(Clock clock = {});

    // 64 lowercase hex digits: SHA-256 over the parts, each preceded by its UTF-8 length as an
    // 8-byte big-endian number, so that no two different part lists share a key (moving text
    // across a boundary changes it). Callers put the endpoint and the backend configuration name
    // first, then the prompts.
    static QString key(const QList<QString> &parts);

    // Drops every entry whose age is greater than its own ttl.
    void evictExpiredEntries();
    // The entry under `key` while its age is not greater than its ttl.
    std::optional<Hit> lookup(const QString &key) const;
    // Replaces any previous entry under `key`.
    void store(const QString &key, const QString &response, double ttl, const QString &model = {});

    bool contains(const QString &key) const { return m_entries.contains(key); }
    qsizetype size() const { return m_entries.size(); }

private:
    double ageSeconds(const Entry &entry) const;

    Clock m_clock;
    QHash<QString, Entry> m_entries;
};
