#include "db/migrations/migrations.h"

#include "db/database.h"
#include "objects/object_names.h"

namespace kovra::service {

namespace {

void fillNameKeys(Database &db)
{
    QSqlQuery rows = db.run(QStringLiteral("SELECT id, name FROM objects"));
    QList<std::pair<QString, QString>> keys;
    while (rows.next())
        keys.append({rows.value(0).toString(), nameKey(rows.value(1).toString())});
    for (const auto &[id, key] : keys)
        db.run(QStringLiteral("UPDATE objects SET name_key = ? WHERE id = ?"), {key, id});
}

} // namespace

// Version 2: object names are unique by their look-alike key (nameKey), kept
// beside the folded name; pending registration codes are kept as a keyed
// hash from now on, so the ones stored before are dropped.
const Migration &migration0002()
{
    static const Migration migration{{
    QStringLiteral("ALTER TABLE objects ADD COLUMN name_key TEXT NOT NULL DEFAULT ''"),
    QStringLiteral("CREATE INDEX objects_by_name_key ON objects(name_key)"),
    QStringLiteral("DELETE FROM registration_challenges"),
}, fillNameKeys};
    return migration;
}

} // namespace kovra::service
