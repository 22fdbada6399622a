/*
 * Applies each missing schema step in order, each in its own transaction: its statements, then its
 * after hook, then the new user_version, then the commit.
 */
#include "db/schema.h"

#include "db/database.h"
#include "db/migrations/migrations.h"

namespace kovra::service {

namespace {

// The steps in order: step N brings the schema to version N.
const QList<const Migration *> &steps()
{
    static const QList<const Migration *> list = {&migration0001(), &migration0002(), &migration0003(),
                                                  &migration0004(), &migration0005(), &migration0006(),
                                                  &migration0007(), &migration0008(), &migration0009(),
                                                  &migration0010(), &migration0011()};
    return list;
}

} // namespace

void migrateSchema(Database &db)
{
    Q_ASSERT(steps().size() == kSchemaVersion);
    const int found = db.userVersion();
    if (found > kSchemaVersion) {
        throw DatabaseError(QStringLiteral("the data file has schema version %1, newer than this "
                                           "service's %2")
                                .arg(found)
                                .arg(kSchemaVersion));
    }
    // Steps run from one past the stored version: a file at version 8 gets steps 9, 10 and 11, a
    // new file at 0 gets all eleven, and a current one gets none.
    for (int version = found + 1; version <= kSchemaVersion; ++version) {
        Transaction transaction(db);
        const Migration &step = *steps().at(version - 1);
        for (const QString &statement : step.statements)
            db.run(statement);
        if (step.after)
            step.after(db);
        // Written before the commit, so the version moves only together with the step's own
        // changes.
        db.setUserVersion(version);
        transaction.commit();
    }
}

} // namespace kovra::service
