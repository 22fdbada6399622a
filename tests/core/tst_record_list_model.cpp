// Replacing the records of a list model: the result is always the new list,
// rows that stay are kept in place, and runs of new rows arrive as one block.

#include "core/record_list_model.h"

#include <QtTest>

using namespace kovra;

namespace {

// Builds one record per character of `ids`, each holding that character under "id" and the same
// `version` under "v". For example, list("ab") gives [{id:a, v:1}, {id:b, v:1}], and an empty
// string gives an empty list.
QList<QVariantMap> list(const QString &ids, const QString &version = "1")
{
    QList<QVariantMap> out;
    for (const QChar id : ids)
        out.append({{"id", QString(id)}, {"v", version}});
    return out;
}

// Joins the "id" of every record in model order, so the model's contents can be compared directly
// with the string given to list().
QString ids(const RecordListModel &model)
{
    QString out;
    for (const QVariantMap &record : model.records())
        out += record.value("id").toString();
    return out;
}

}

class TestRecordListModel : public QObject
{
    Q_OBJECT

private slots:
    void replace_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("insertions"); // insert signals
        QTest::addColumn<int>("removals");
        QTest::addColumn<int>("resets");
        QTest::newRow("first load resets once, a sorted view sorts once") << "" << "abcdef" << 0 << 0 << 1;
        QTest::newRow("same list, nothing moves") << "abcdef" << "abcdef" << 0 << 0 << 0;
        QTest::newRow("run at the front") << "def" << "abcdef" << 1 << 0 << 0;
        QTest::newRow("runs in the middle and at the end") << "ad" << "abcdefg" << 2 << 0 << 0;
        QTest::newRow("removed in the middle") << "abcdef" << "abef" << 0 << 1 << 0;
        QTest::newRow("removed at the end") << "abcdef" << "abc" << 0 << 1 << 0;
        QTest::newRow("everything gone") << "abc" << "" << 0 << 1 << 0;
        // Expects one removal and one insertion: a row that changes position is expected to be
        // taken out and put back, not moved.
        QTest::newRow("swapped") << "ab" << "ba" << 1 << 1 << 0;
        QTest::newRow("reversed") << "abcd" << "dcba" << 1 << 1 << 0;
        // Rows a, c, f, g and h stay in order. The removed rows b and d–e form 2 runs. The new
        // rows x (front), z (between c and f) and q (between g and h) form 3 runs.
        QTest::newRow("mixed") << "abcdefgh" << "xaczfgqh" << 3 << 2 << 0;
        // The trailing "ab" duplicates ids already present, and it is still expected as a single
        // inserted block.
        QTest::newRow("repeated ids in the new list") << "ab" << "abab" << 1 << 0 << 0;
    }

    void replace()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, insertions);
        QFETCH(int, removals);
        QFETCH(int, resets);
        RecordListModel model({"id", "v"}, "id");
        // Loads `before` before the spies are attached, so only the signals of the second replace
        // are counted.
        model.replace(list(before));
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.replace(list(after));
        QCOMPARE(ids(model), after);
        QCOMPARE(model.records(), list(after));
        QCOMPARE(inserted.size(), insertions);
        QCOMPARE(removed.size(), removals);
        // Every record keeps v = "1" in both lists, so no kept row may report a data change.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(reset.size(), resets);
    }

    void changedRecordUpdatesItsRowOnly()
    {
        RecordListModel model({"id", "v"}, "id");
        model.replace(list("abcd"));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QList<QVariantMap> fresh = list("abcd");
        // Only the third record ("c") gets a different "v"; its id stays, so its row is expected
        // to stay in place.
        fresh[2]["v"] = "2";
        model.replace(fresh);
        // Exactly one dataChanged is expected, and its first argument (the top-left index) must be
        // row 2.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 2);
        QCOMPARE(model.data(model.index(2), Qt::UserRole + 3).toString(), QString("2"));
    }
};

QTEST_GUILESS_MAIN(TestRecordListModel)
#include "tst_record_list_model.moc"
