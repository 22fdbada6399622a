/*
 * Writes business objects and their memberships through Database. The statements are built from
 * kObjectTextFields, so a text field added there gets its column in both the insert and the
 * update. textValues binds the text values in that same order.
 */
#include "objects/objects_store.h"

#include "auth/accounts.h"
#include "db/database.h"

namespace kovra::service {

QVariantList ObjectFields::textValues() const
{
    QVariantList values;
    for (const ObjectTextField &field : kObjectTextFields)
        values.append(texts.value(field.key));
    return values;
}

QString insertObject(Database &db, const ObjectFields &fields, const QString &ownerAccountId, qint64 at)
{
    const QString id = newId();
    QString columns = QStringLiteral("id, name, name_folded, name_key, kind, available, created_at, updated_at");
    QString marks = QStringLiteral("?, ?, ?, ?, ?, ?, ?, ?");
    // columns and marks grow together, keeping one question mark per column: eight fixed ones plus
    // one per text.
    for (const ObjectTextField &field : kObjectTextFields) {
        columns += QStringLiteral(", ") + field.key;
        marks += QStringLiteral(", ?");
    }
    // The values bind in column order: the eight fixed ones, then the texts.
    db.run(QStringLiteral("INSERT INTO objects (%1) VALUES (%2)").arg(columns, marks),
           QVariantList{id, fields.name.display, fields.name.folded, fields.name.key, fields.kind,
                        fields.available ? 1 : 0, at, at}
               + fields.textValues());
    // The owner row is written right after the object, inside whatever transaction the caller
    // holds.
    addMember(db, id, ownerAccountId, Role::Owner, at);
    return id;
}

void updateObject(Database &db, const QString &objectId, const ObjectFields &fields, qint64 at)
{
    QString assignments = QStringLiteral("name = ?, name_folded = ?, name_key = ?, available = ?, updated_at = ?");
    for (const ObjectTextField &field : kObjectTextFields)
        assignments += QStringLiteral(", %1 = ?").arg(field.key);
    // The id binds last, for the WHERE clause. kind is not in the SET list.
    db.run(QStringLiteral("UPDATE objects SET %1 WHERE id = ?").arg(assignments),
           QVariantList{fields.name.display, fields.name.folded, fields.name.key, fields.available ? 1 : 0, at}
               + fields.textValues()
               + QVariantList{objectId});
}

void addMember(Database &db, const QString &objectId, const QString &accountId, Role role, qint64 at)
{
    db.run(QStringLiteral("INSERT INTO members (object_id, account_id, role, created_at) VALUES (?, ?, ?, ?)"),
           {objectId, accountId, roleText(role), at});
}

} // namespace kovra::service
