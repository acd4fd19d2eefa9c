// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Platform/KeyringPurge.h"

#include "Platform/SecretStore.h"

#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QList>
#include <QPointer>
#include <qt6keychain/keychain.h>

#include <memory>

namespace KeyringPurge {

namespace {

// Counts the keys whose work has ended and says when all have.
class PurgeProgress : public QObject
{
    Q_OBJECT
public:
    explicit PurgeProgress(qsizetype total) : m_total(total) {}

    void keyEnded(bool deleted)
    {
        m_deleted += deleted ? 1 : 0;
        if (++m_ended == m_total)
            Q_EMIT allEnded();
    }
    bool isComplete() const { return m_ended >= m_total; }
    int deleted() const { return m_deleted; }

Q_SIGNALS:
    void allEnded();

private:
    qsizetype m_total = 0;
    qsizetype m_ended = 0;
    int m_deleted = 0;
};

// An item counts as deleted only when it was there: some keyrings answer a delete of a missing
// item with success, which would report a purge that removed nothing.
void purgeKey(const QString &service, const QString &key, QPointer<PurgeProgress> progress)
{
    auto *read = new QKeychain::ReadPasswordJob(service);
    read->setKey(key);
    QObject::connect(read, &QKeychain::Job::finished, read, [service, key, progress](QKeychain::Job *finished) {
        if (finished->error() != QKeychain::NoError) {
            if (progress)
                progress->keyEnded(false);
            return;
        }
        auto *remove = new QKeychain::DeletePasswordJob(service);
        remove->setKey(key);
        QObject::connect(remove, &QKeychain::Job::finished, remove, [progress](QKeychain::Job *done) {
            if (progress)
                progress->keyEnded(done->error() == QKeychain::NoError);
        });
        remove->start();
    });
    read->start();
}

} // namespace

QCoro::Task<int> deleteItems(QString service, QStringList keys, std::chrono::milliseconds bound)
{
    if (service.isEmpty() || service == SecretStore::keyringService() || keys.isEmpty())
        co_return 0;

    // All keys are worked on at once and the deadline covers them together. Jobs delete
    // themselves when they finish; one that never answers is simply left behind (it reports to
    // a progress object that is gone by then).
    auto progress = std::make_unique<PurgeProgress>(keys.size());
    for (const QString &key : keys)
        purgeKey(service, key, progress.get());
    if (!progress->isComplete())
        (void)co_await qCoro(progress.get(), &PurgeProgress::allEnded, bound);
    co_return progress->deleted();
}

} // namespace KeyringPurge

#include "KeyringPurge.moc"
