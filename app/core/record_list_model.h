#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kovra {

// A list of service records for views. Each key of `roles` is a role of the
// same name, and "record" gives the whole map. Replacing the list keeps the
// rows that stay: a row whose record has the same identity is updated in
// place (dataChanged only when it differs), new rows are inserted and gone
// rows removed, so delegates and scroll positions survive polling.
class RecordListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen that owns the records")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    RecordListModel(QStringList roles, QString identity, QObject *parent = nullptr);

    int count() const { return int(m_records.size()); }
    const QList<QVariantMap> &records() const { return m_records; }
    void replace(const QList<QVariantMap> &records);
    void clear() { replace({}); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QStringList m_roles;
    QString m_identity;
    QList<QVariantMap> m_records;
};

}
