/*
 * Wraps one SQLite connection opened through Qt's QSQLITE driver. Every statement goes through
 * run(), which prepares it, binds the values positionally and turns any driver error into a
 * DatabaseError carrying SQLite's native code. begin, commit and rollback give Transaction its
 * scope, and only rollback swallows errors.
 */
#include "db/database.h"

#include <QSqlError>
#include <QUuid>

namespace kovra::service {

namespace {

[[noreturn]] void raise(const QString &what, const QSqlError &error)
{
    throw DatabaseError(what + QStringLiteral(": ") + error.text(), error.nativeErrorCode());
}

} // namespace

DatabaseError::DatabaseError(const QString &message, QString nativeCode)
    : std::runtime_error(message.toStdString()), m_nativeCode(std::move(nativeCode))
{
}

bool DatabaseError::isUniqueViolation() const
{
    // SQLITE_CONSTRAINT and its UNIQUE / PRIMARYKEY extended codes.
    return m_nativeCode == QLatin1String("19") || m_nativeCode == QLatin1String("2067")
        || m_nativeCode == QLatin1String("1555");
}

Database::Database(const QString &filePath)
    : m_connectionName(QStringLiteral("kovra-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    if (!m_db.isValid())
        throw DatabaseError(QStringLiteral("the Qt SQLite driver (QSQLITE) is not available"));
    m_db.setDatabaseName(filePath);
    // A locked database is retried for up to 5000 ms before the statement fails.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_db.open())
        raise(QStringLiteral("cannot open %1").arg(filePath), m_db.lastError());
    run(QStringLiteral("PRAGMA journal_mode = WAL"));
    run(QStringLiteral("PRAGMA synchronous = NORMAL"));
    run(QStringLiteral("PRAGMA foreign_keys = ON"));
}

Database::~Database()
{
    m_db.close();
    // The handle is released before removeDatabase, which expects no QSqlDatabase copy still to
    // hold the connection.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlQuery Database::run(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        raise(QStringLiteral("cannot prepare \"%1\"").arg(sql), query.lastError());
    for (const QVariant &value : values) {
        // The SQLite driver binds a null QString as NULL; text columns want ''.
        if (value.typeId() == QMetaType::QString && value.toString().isNull())
            query.addBindValue(QStringLiteral(""));
        else
            query.addBindValue(value);
    }
    if (!query.exec())
        raise(QStringLiteral("cannot run \"%1\"").arg(sql), query.lastError());
    return query;
}

QVariant Database::scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = run(sql, values);
    return query.next() ? query.value(0) : QVariant();
}

int Database::userVersion()
{
    return scalar(QStringLiteral("PRAGMA user_version")).toInt();
}

void Database::setUserVersion(int version)
{
    // PRAGMA takes no bound parameters; the value is our own integer.
    run(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

void Database::begin()
{
    // IMMEDIATE takes the write lock at the start, so a later write inside the transaction does
    // not fail for a lock upgrade.
    run(QStringLiteral("BEGIN IMMEDIATE"));
}

void Database::commit()
{
    run(QStringLiteral("COMMIT"));
}

void Database::rollback()
{
    // Run directly rather than through run(), so a failed ROLLBACK never throws out of the
    // Transaction destructor.
    QSqlQuery query(m_db);
    query.exec(QStringLiteral("ROLLBACK"));
}

} // namespace kovra::service
