/*
 * Fixed tables pairing service keys with display labels for professions, transports and districts.
 * Also holds helpers that read strictly typed values out of QVariantMap records. The label lookups
 * fall back to the key itself when it is unknown.
 */
#include "performer_labels.h"

namespace kovra::performers {

const QList<QPair<QString, QString>> &professions()
{
    // Built on the first call; every call returns the same object by reference.
    static const QList<QPair<QString, QString>> list = {
        {QStringLiteral("courier"), QStringLiteral("Курьер")},
        {QStringLiteral("plumber"), QStringLiteral("Сантехник")},
        {QStringLiteral("electrician"), QStringLiteral("Электрик")},
        {QStringLiteral("hairdresser"), QStringLiteral("Парикмахер")},
    };
    return list;
}

const QList<QPair<QString, QString>> &transports()
{
    static const QList<QPair<QString, QString>> list = {
        {QStringLiteral("walk"), QStringLiteral("Пешком")},
        {QStringLiteral("bicycle"), QStringLiteral("Велосипед")},
        {QStringLiteral("scooter"), QStringLiteral("Скутер")},
        {QStringLiteral("car"), QStringLiteral("Автомобиль")},
    };
    return list;
}

const QStringList &districts()
{
    static const QStringList list = {QStringLiteral("Бишкек"), QStringLiteral("Ленинский"),
                                     QStringLiteral("Октябрьский"), QStringLiteral("Первомайский"),
                                     QStringLiteral("Свердловский")};
    return list;
}

QString professionLabel(const QString &key)
{
    for (const auto &[value, label] : professions()) {
        if (value == key)
            return label;
    }
    // An unknown profession is shown as its raw key.
    return key;
}

QString statusLabel(const QString &status)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("offered"), QStringLiteral("Ищем исполнителя")},
        {QStringLiteral("accepted"), QStringLiteral("Принята")},
        {QStringLiteral("on_way"), QStringLiteral("Еду за посылкой")},
        {QStringLiteral("picked_up"), QStringLiteral("Посылка у курьера")},
        {QStringLiteral("delivered"), QStringLiteral("Доставлена")},
        {QStringLiteral("cancelled"), QStringLiteral("Отменена")},
    };
    // Unknown statuses likewise fall back to the status string itself.
    return labels.value(status, status);
}

bool isActiveStatus(const QString &status)
{
    // offered, delivered and cancelled are not active.
    return status == QLatin1String("accepted") || status == QLatin1String("on_way")
           || status == QLatin1String("picked_up");
}

bool isActiveDelivery(const QVariantMap &job)
{
    // Both conditions must hold, and a missing or non-bool is_assignee counts as false.
    return flag(job, QStringLiteral("is_assignee")) && isActiveStatus(text(job, QStringLiteral("status")));
}

QString text(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    // Types are checked strictly, so numbers are not converted to text.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool flag(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    // Only a real bool counts, so the string "true" gives false.
    return value.typeId() == QMetaType::Bool && value.toBool();
}

QList<QVariantMap> records(const QVariant &list)
{
    QList<QVariantMap> out;
    // Items that are not maps are skipped, and a value that is not a list yields an empty result.
    for (const QVariant &item : list.toList()) {
        if (item.typeId() == QMetaType::QVariantMap)
            out.append(item.toMap());
    }
    return out;
}

}
