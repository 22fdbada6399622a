#include "record_list_model.h"

#include <QHash>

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
    if (before == 0) {
        if (records.isEmpty())
            return;
        // Into an empty list a reset is cheaper than one insertion of
        // thousands: a sorted proxy sorts once instead of placing each row.
        beginResetModel();
        m_records = records;
        endResetModel();
        Q_EMIT countChanged();
        return;
    }
    // Walk both lists: the same identity at the same place is an update; a
    // row of the old list that is not next in the new one is removed; new
    // records that the old list does not hold further on are inserted, a run
    // of them as one block (a first load of thousands is one insertion).
    int row = 0;
    // Where each identity of the old list sits, so that finding a record is
    // not a walk over the rest of the list.
    QHash<QString, int> firstAt;
    for (int i = int(m_records.size()) - 1; i >= 0; --i)
        firstAt.insert(m_records[i].value(m_identity).toString(), i);
    QList<QVariantMap> pending; // new records waiting to be inserted at `row` as one block
    auto flush = [this, &row, &pending, &firstAt] {
        if (pending.isEmpty())
            return;
        beginInsertRows({}, row, row + int(pending.size()) - 1);
        for (qsizetype i = 0; i < pending.size(); ++i)
            m_records.insert(row + i, pending[i]);
        endInsertRows();
        row += int(pending.size());
        pending.clear();
        // The positions after the block moved on.
        firstAt.clear();
        for (int i = int(m_records.size()) - 1; i >= row; --i)
            firstAt.insert(m_records[i].value(m_identity).toString(), i);
    };
    int shift = 0; // rows inserted or removed since `firstAt` was made
    for (const QVariantMap &record : records) {
        const QVariant id = record.value(m_identity);
        int found = -1;
        const auto at = firstAt.constFind(id.toString());
        if (at != firstAt.constEnd() && *at + shift >= row && *at + shift < m_records.size()
            && m_records[*at + shift].value(m_identity) == id)
            found = *at + shift;
        if (found < 0) {
            pending.append(record);
            continue;
        }
        const int before = int(m_records.size());
        flush();
        if (int(m_records.size()) != before) {
            shift = 0;
            const auto again = firstAt.constFind(id.toString());
            found = again != firstAt.constEnd() ? *again : -1;
            if (found < 0) { // cannot happen: the block went before it
                pending.append(record);
                continue;
            }
        }
        {
            // Rows between here and the match are gone from the new list.
            if (found > row) {
                beginRemoveRows({}, row, found - 1);
                m_records.remove(row, found - row);
                endRemoveRows();
                shift -= found - row;
            }
            if (m_records[row] != record) {
                m_records[row] = record;
                const QModelIndex at = index(row);
                Q_EMIT dataChanged(at, at);
            }
        }
        ++row;
    }
    flush();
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
