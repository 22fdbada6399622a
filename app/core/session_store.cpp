/*
 * Forwards token reads, writes and removal to the secret store under one key, a fixed prefix plus
 * the base address.
 */
#include "session_store.h"

namespace kovra {

SecureSessionStore::SecureSessionStore(QString baseAddress, std::shared_ptr<SecretStore> storage)
    : m_key(QStringLiteral("kovra.session.v1:") + baseAddress), m_storage(std::move(storage))
{
}

QCoro::Task<std::optional<QString>> SecureSessionStore::read()
{
    co_return co_await m_storage->read(m_key);
}

QCoro::Task<void> SecureSessionStore::write(QString token)
{
    co_await m_storage->write(m_key, token);
}

QCoro::Task<void> SecureSessionStore::clear()
{
    co_await m_storage->remove(m_key);
}

}
