#include "record_list_model.h"

namespace kovra {

namespace {
constexpr int kRecordRole = Qt::UserRole + 1;
constexpr int kFirstKeyRole = Qt::UserRole + 2;
}

RecordListModel::RecordListModel(QStringList roles, QString identity, QObject *parent)
    : QAbstractListModel(parent), m_roles(std::move(roles)), m_identity(std::move(identity))
{
}

void RecordListModel::replace(const QList<QVariantMap> &records)
{
    const int before = count();
    // Walk both lists: the same identity at the same place is an update; a
    // row of the old list that is not next in the new one is removed; a new
    // record that the old list does not hold further on is inserted.
    int row = 0;
    for (const QVariantMap &record : records) {
        const QVariant id = record.value(m_identity);
        int found = -1;
        for (int i = row; i < m_records.size(); ++i) {
            if (m_records[i].value(m_identity) == id) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            beginInsertRows({}, row, row);
            m_records.insert(row, record);
            endInsertRows();
        } else {
            if (found > row) {
                beginRemoveRows({}, row, found - 1);
                m_records.remove(row, found - row);
                endRemoveRows();
            }
            if (m_records[row] != record) {
                m_records[row] = record;
                const QModelIndex at = index(row);
                Q_EMIT dataChanged(at, at);
            }
        }
        ++row;
    }
    if (row < m_records.size()) {
        beginRemoveRows({}, row, int(m_records.size()) - 1);
        m_records.resize(row);
        endRemoveRows();
    }
    if (count() != before)
        Q_EMIT countChanged();
}

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const QVariantMap &record = m_records[index.row()];
    if (role == kRecordRole)
        return record;
    const int key = role - kFirstKeyRole;
    if (key >= 0 && key < m_roles.size())
        return record.value(m_roles[key]);
    return {};
}

QHash<int, QByteArray> RecordListModel::roleNames() const
{
    QHash<int, QByteArray> names{{kRecordRole, "record"}};
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(kFirstKeyRole + i, m_roles[i].toUtf8());
    return names;
}

}
