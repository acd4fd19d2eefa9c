// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Backend/AIResponseCache.h"

#include <QCryptographicHash>
#include <QtEndian>

AIResponseCache::AIResponseCache(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
}

QString AIResponseCache::key(const QList<QString> &parts)
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const QString &part : parts) {
        const QByteArray bytes = part.toUtf8();
        char length[8];
        qToBigEndian<quint64>(static_cast<quint64>(bytes.size()), length);
        digest.addData(QByteArrayView(length, sizeof length));
        digest.addData(bytes);
    }
    return QString::fromLatin1(digest.result().toHex());
}

double AIResponseCache::ageSeconds(const Entry &entry) const
{
    return std::chrono::duration<double>(m_clock() - entry.timestamp).count();
}

void AIResponseCache::evictExpiredEntries()
{
    m_entries.removeIf([this](const QHash<QString, Entry>::iterator it) {
        return ageSeconds(it.value()) > it.value().ttl;
    });
}

std::optional<AIResponseCache::Hit> AIResponseCache::lookup(const QString &key) const
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return std::nullopt;
    const double age = ageSeconds(it.value());
    if (age > it.value().ttl)
        return std::nullopt;
    return Hit{it.value().response, age, it.value().model};
}

void AIResponseCache::store(const QString &key, const QString &response, double ttl, const QString &model)
{
    m_entries.insert(key, Entry{response, m_clock(), ttl, model});
}
