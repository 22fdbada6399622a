#pragma once

#include "objects/object_names.h"
#include "auth/roles.h"

#include <QHash>
#include <QLatin1StringView>
#include <QString>
#include <QVariantList>

#include <array>

namespace kovra::service {

class Database;

inline const QStringList kObjectKinds = {QStringLiteral("factory"),   QStringLiteral("plant"),
                                         QStringLiteral("workshop"),  QStringLiteral("shop"),
                                         QStringLiteral("warehouse"), QStringLiteral("production")};

struct ObjectTextField
{
    QLatin1StringView key;
    qsizetype maxLength; // in code points
    bool confidential;   // shown only to roles that manage the profile
};

// The profile texts of an object besides its name, in column order, with the
// longest text each may hold. The owner's names are not public.
inline constexpr std::array<ObjectTextField, 8> kObjectTextFields = {{
    {QLatin1StringView("description"), 4000, false},
    {QLatin1StringView("address"), 300, false},
    {QLatin1StringView("contact"), 300, false},
    {QLatin1StringView("services"), 2000, false},
    {QLatin1StringView("tags"), 1000, false},
    {QLatin1StringView("owner_last_name"), 100, true},
    {QLatin1StringView("owner_first_name"), 100, true},
    {QLatin1StringView("owner_patronymic"), 100, true},
}};

// The editable part of a business object.
struct ObjectFields
{
    ObjectName name;
    QString kind;
    bool available = true;
    QHash<QString, QString> texts; // keyed by kObjectTextFields; a missing text is empty

    // The texts in kObjectTextFields order, for binding.
    QVariantList textValues() const;
};

// Inserts an object with `ownerAccountId` as its owner and returns its id.
// The caller checks the name is free. (Column names in these statements come
// from kObjectTextFields, never from input.)
QString insertObject(Database &db, const ObjectFields &fields, const QString &ownerAccountId, qint64 at);

// Writes the editable fields of an existing object; its kind stays as it was.
// The caller checks the name is free.
void updateObject(Database &db, const QString &objectId, const ObjectFields &fields, qint64 at);

void addMember(Database &db, const QString &objectId, const QString &accountId, Role role, qint64 at);

} // namespace kovra::service
