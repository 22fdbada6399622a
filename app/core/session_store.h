#pragma once

#include "secret_store.h"

#include <memory>

namespace kovra {

// The saved bearer token: one item per service base address, so that two
// services never share a session.
class SecureSessionStore
{
public:
    SecureSessionStore(QString baseAddress, std::shared_ptr<SecretStore> storage);

    const QString &key() const { return m_key; }

    QCoro::Task<std::optional<QString>> read();
    QCoro::Task<void> write(QString token);
    QCoro::Task<void> clear();

private:
    QString m_key;
    std::shared_ptr<SecretStore> m_storage;
};

}
