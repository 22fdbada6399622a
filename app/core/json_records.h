#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace kovra {

// Turns the JSON records of a list that is read again and again (every few
// seconds, and after every change) into the maps the screens hold. A record
// whose JSON converts to exactly the map the list already holds for its
// identity gets that very map back: no new map is built, none is freed, and
// the list model that compares it with its row sees the same map at once.
// Any other record is converted as QJsonObject::toVariantMap converts it.
class JsonRecords
{
public:
    // `earlier`: the records of the list this read refreshes.
    explicit JsonRecords(const QList<QVariantMap> &earlier, const QString &identity = QStringLiteral("id"));

    QVariantMap take(const QJsonObject &record) const;

    // Whether `record.toVariantMap() == map` with the same value types
    // throughout, without building the map.
    static bool converts(const QJsonObject &record, const QVariantMap &map);

private:
    QString m_identity;
    QHash<QString, QVariantMap> m_earlier;
};

}
