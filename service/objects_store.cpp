/*
 * Inserts a business object with a fixed column list and gives its creator the owner role in
 * members.
 */
#include "objects_store.h"

#include "accounts.h"
#include "database.h"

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
    // The fifteen marks bind five fixed values, the eight texts in kObjectTextFields order, then
    // created_at and updated_at. The text columns are spelt out here, so they must match that
    // array's order.
    db.run(QStringLiteral("INSERT INTO objects (id, name, name_folded, kind, available, description, address,"
                          " contact, services, tags, owner_last_name, owner_first_name, owner_patronymic,"
                          " created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
           QVariantList{id, fields.name.display, fields.name.folded, fields.kind, fields.available ? 1 : 0}
               + fields.textValues() + QVariantList{at, at});
    addMember(db, id, ownerAccountId, Role::Owner, at);
    return id;
}

void addMember(Database &db, const QString &objectId, const QString &accountId, Role role, qint64 at)
{
    db.run(QStringLiteral("INSERT INTO members (object_id, account_id, role, created_at) VALUES (?, ?, ?, ?)"),
           {objectId, accountId, roleText(role), at});
}

} // namespace kovra::service
