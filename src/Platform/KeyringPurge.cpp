#include "Platform/KeyringPurge.h"

#include "Platform/SecretStore.h"

#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QList>
#include <QPointer>
#include <qt6keychain/keychain.h>

#include <memory>
#include <vector>

namespace KeyringPurge {

namespace {

struct Outcome
{
    bool finished = false;
    bool deleted = false;
};

} // namespace

QCoro::Task<int> deleteItems(QString service, QStringList keys, std::chrono::milliseconds bound)
{
    if (service.isEmpty() || service == SecretStore::keyringService())
        co_return 0;

    // All deletions run at once and the deadline covers them together. Jobs delete themselves
    // when they finish; one that never answers is simply left behind.
    auto outcomes = std::make_shared<std::vector<Outcome>>(keys.size());
    QList<QPointer<QKeychain::DeletePasswordJob>> jobs;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        auto *job = new QKeychain::DeletePasswordJob(service);
        job->setKey(keys[i]);
        QObject::connect(job, &QKeychain::Job::finished, job, [outcomes, i](QKeychain::Job *finished) {
            (*outcomes)[i] = Outcome{true, finished->error() == QKeychain::NoError};
        });
        jobs.append(job);
    }
    for (auto &job : jobs)
        job->start();

    const QDeadlineTimer deadline(bound);
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        if ((*outcomes)[i].finished || !jobs[i] || deadline.hasExpired())
            continue;
        const auto remaining = std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 1));
        (void)co_await qCoro(jobs[i].data(), &QKeychain::Job::finished, remaining);
    }
    int deleted = 0;
    for (const Outcome &outcome : *outcomes)
        deleted += outcome.deleted ? 1 : 0;
    co_return deleted;
}

} // namespace KeyringPurge
