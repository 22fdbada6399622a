/*
 * Implements the keyring store over QtKeychain jobs. Each of read, write and remove builds a job
 * for this service and key, starts it and suspends until the job's finished signal. It then turns
 * the job's error into the result: a missing entry reads as no value and removes without
 * complaint. Any other error throws SecretStoreError carrying the job's own text.
 */
#include "secret_store.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace kovra {

namespace {

// Jobs delete themselves after `finished` unless told otherwise; we read the
// result after the signal, so we own them.
template<typename Job>
std::unique_ptr<Job> makeJob(const QString &service, const QString &key)
{
    auto job = std::make_unique<Job>(service);
    job->setAutoDelete(false);
    job->setKey(key);
    return job;
}

template<typename Job>
QCoro::Task<void> runJob(Job *job)
{
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

}

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await runJob(job.get());
    // EntryNotFound is tested before the general error check, so an absent secret becomes an empty
    // optional rather than an exception.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw SecretStoreError(job->errorString().toStdString());
    co_return job->textData();
}

QCoro::Task<void> KeychainSecretStore::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError)
        throw SecretStoreError(job->errorString().toStdString());
}

QCoro::Task<void> KeychainSecretStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await runJob(job.get());
    // Removing a key that is not there counts as success, so clearing an already cleared session
    // does not throw.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw SecretStoreError(job->errorString().toStdString());
}

}
