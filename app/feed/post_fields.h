#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace kovra::feed {

// How the feed reads the loosely typed keys of service records: a key that is
// absent, null or of another type reads as the empty value, so a record that
// lacks an optional key shows as the service means it (no text, zero, false).

inline QString textOf(const QVariantMap &record, const QString &key)
{
    const QVariant value = record.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

inline bool isTrue(const QVariant &value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

inline bool isMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

inline QVariantMap mapOf(const QVariantMap &record, const QString &key)
{
    const QVariant value = record.value(key);
    return isMap(value) ? value.toMap() : QVariantMap();
}

inline bool isPresent(const QVariant &value)
{
    return value.isValid() && !value.isNull();
}

// Counters arrive as JSON numbers (doubles after parsing); null shows 0.
inline qint64 countOf(const QVariantMap &record, const QString &key)
{
    const QVariant value = record.value(key);
    if (!isPresent(value) || value.typeId() == QMetaType::QString || value.typeId() == QMetaType::Bool)
        return 0;
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? qint64(number) : 0;
}

inline QList<QVariantMap> mapsOf(const QVariant &list)
{
    QList<QVariantMap> out;
    for (const QVariant &item : list.toList()) {
        if (isMap(item))
            out.append(item.toMap());
    }
    return out;
}

}
