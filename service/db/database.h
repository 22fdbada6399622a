#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <stdexcept>

namespace kovra::service {

class DatabaseError : public std::runtime_error
{
public:
    DatabaseError(const QString &message, QString nativeCode = {});
    // A UNIQUE or PRIMARY KEY constraint refused the write.
    bool isUniqueViolation() const;

private:
    QString m_nativeCode;
};

// The one SQLite connection of the service. Every statement goes through
// run(), which prepares it and binds the values; input is never spliced into
// SQL text. Used from the main thread only.
class Database
{
public:
    explicit Database(const QString &filePath);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // A null QString is bound as the empty text; QVariant() binds NULL.
    QSqlQuery run(const QString &sql, const QVariantList &values = {});

    // The first column of the first row, or an invalid QVariant without rows.
    QVariant scalar(const QString &sql, const QVariantList &values = {});

    int userVersion();
    void setUserVersion(int version);

    void begin();
    void commit();
    void rollback();

private:
    QString m_connectionName;
    QSqlDatabase m_db;
};

// Rolls back unless commit() was called, so that a thrown ApiError in the
// middle of a change leaves nothing half written.
class Transaction
{
public:
    explicit Transaction(Database &db) : m_db(db) { m_db.begin(); }
    ~Transaction()
    {
        if (!m_done)
            m_db.rollback();
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit()
    {
        m_db.commit();
        m_done = true;
    }

private:
    Database &m_db;
    bool m_done = false;
};

} // namespace kovra::service
