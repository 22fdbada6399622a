/*
 * Maps role and object-kind strings to Russian labels, permission checks and the ordered tab list
 * of an object workspace, and reads record fields strictly by type. Every check is an exact string
 * comparison, so an unknown or differently cased value grants nothing.
 */
#include "object_labels.h"

#include <QHash>

namespace kovra {

QString roleLabel(const QString &role)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("owner"), QStringLiteral("Владелец")},
        {QStringLiteral("manager"), QStringLiteral("Управляющий")},
        {QStringLiteral("stock"), QStringLiteral("Склад и закупки")},
        {QStringLiteral("cashier"), QStringLiteral("Продавец")},
        {QStringLiteral("viewer"), QStringLiteral("Просмотр")},
    };
    return labels.value(role);
}

bool canEdit(const QString &role)
{
    return role == QLatin1String("owner") || role == QLatin1String("manager") || role == QLatin1String("stock");
}

bool canSell(const QString &role)
{
    return role == QLatin1String("owner") || role == QLatin1String("manager") || role == QLatin1String("cashier");
}

bool canManageProfile(const QString &role)
{
    return role == QLatin1String("owner") || role == QLatin1String("manager");
}

bool isOwner(const QString &role)
{
    return role == QLatin1String("owner");
}

bool hasCatalogue(const QString &kind)
{
    return kind == QLatin1String("shop") || kind == QLatin1String("warehouse");
}

// Example: a shop seen by a cashier gets Витрина, Профиль, Товары, Категории, История, Заказы
// покупателей; a factory seen by a viewer gets only Профиль.
QStringList objectTabs(const QString &kind, const QString &role)
{
    QStringList tabs;
    if (kind == QLatin1String("shop"))
        tabs << QStringLiteral("Витрина");
    tabs << QStringLiteral("Профиль");
    if (hasCatalogue(kind)) {
        tabs << QStringLiteral("Товары") << QStringLiteral("Категории") << QStringLiteral("История");
        if (canSell(role))
            tabs << QStringLiteral("Заказы покупателей");
    }
    if (isOwner(role))
        tabs << QStringLiteral("Сотрудники");
    return tabs;
}

QString text(const QVariantMap &record, const QString &key)
{
    const QVariant value = record.value(key);
    // A number stored under the key yields "" rather than its digits.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool exactlyTrue(const QVariant &value)
{
    // The string "true" or the number 1 counts as false.
    return value.typeId() == QMetaType::Bool && value.toBool();
}

}
