#pragma once

#include "object_names.h"
#include "roles.h"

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
};

// The profile texts of an object besides its name, in column order, with the
// longest text each may hold.
inline constexpr std::array<ObjectTextField, 8> kObjectTextFields = {{
    {QLatin1StringView("description"), 4000},
    {QLatin1StringView("address"), 300},
    {QLatin1StringView("contact"), 300},
    {QLatin1StringView("services"), 2000},
    {QLatin1StringView("tags"), 1000},
    {QLatin1StringView("owner_last_name"), 100},
    {QLatin1StringView("owner_first_name"), 100},
    {QLatin1StringView("owner_patronymic"), 100},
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
// The caller checks the name is free.
QString insertObject(Database &db, const ObjectFields &fields, const QString &ownerAccountId, qint64 at);

void addMember(Database &db, const QString &objectId, const QString &accountId, Role role, qint64 at);

} // namespace kovra::service
