#pragma once

#include "core/object_kinds.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kovra {

// The kinds of business object, in the order the object dialog lists them.
inline const QStringList kObjectKinds = {QStringLiteral("factory"), QStringLiteral("plant"),
                                         QStringLiteral("workshop"), QStringLiteral("shop"),
                                         QStringLiteral("warehouse"), QStringLiteral("production")};

// A role outside the table is shown as the empty text.
QString roleLabel(const QString &role);

// What a role may do inside its object. A missing role grants nothing.
bool canEdit(const QString &role);
bool canSell(const QString &role);
// Pricing, publications, editing the profile and logo, the owner's names.
bool canManageProfile(const QString &role);
bool isOwner(const QString &role);

// Only shops and warehouses keep a catalogue.
bool hasCatalogue(const QString &kind);

// The workspace tabs of an object, in order, by kind and role.
QStringList objectTabs(const QString &kind, const QString &role);

// A record's value as text: a key that is absent or not text counts as "".
QString text(const QVariantMap &record, const QString &key);
// Only a JSON true counts as true.
bool exactlyTrue(const QVariant &value);

}
