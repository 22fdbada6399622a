#pragma once

#include "core/secret_store.h"

#include <QHash>

namespace kovra::test {

// The secret store double: an in-memory map whose operations can be made to
// fail, to stand for a locked or missing keyring.
class MemorySecretStore : public SecretStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        ++reads;
        if (failReads)
            throw SecretStoreError("keyring locked");
        if (!items.contains(key))
            co_return std::nullopt;
        co_return items.value(key);
    }

    QCoro::Task<void> write(QString key, QString value) override
    {
        ++writes;
        if (failWrites)
            throw SecretStoreError("keyring refused the write");
        items.insert(key, value);
        co_return;
    }

    QCoro::Task<void> remove(QString key) override
    {
        if (failRemoves)
            throw SecretStoreError("keyring refused the deletion");
        items.remove(key);
        co_return;
    }

    QHash<QString, QString> items;
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
    int reads = 0;
    int writes = 0;
};

}
