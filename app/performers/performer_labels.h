#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kovra::performers {

// Keys and labels of the delivery service's vocabularies, in display order.
const QList<QPair<QString, QString>> &professions();
const QList<QPair<QString, QString>> &transports();
const QStringList &districts();

QString professionLabel(const QString &key);
// The label of a job state, or the raw state when it has none.
QString statusLabel(const QString &status);
// "accepted", "on_way" and "picked_up": the assignee is delivering.
bool isActiveStatus(const QString &status);
// The viewer is the assignee of a job under way.
bool isActiveDelivery(const QVariantMap &job);

QString text(const QVariantMap &map, const QString &key);
bool flag(const QVariantMap &map, const QString &key);
QList<QVariantMap> records(const QVariant &list);

}
