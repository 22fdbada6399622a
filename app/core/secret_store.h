#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

namespace kovra {

// The platform refused the secure storage (locked, access denied, no keyring
// service). Carries the platform's own text; never the secret.
class SecretStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A small asynchronous key-value store for secrets. The real one is the
// system keyring; tests use an in-memory double.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// The system keyring (Secret Service on Linux, the keychain on macOS).
class KeychainSecretStore : public SecretStore
{
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Kovra"));
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString m_service;
};

}
