// The platform file picker shown through the window's stack: what it offers,
// what it hands back for each way the dialog can end, and its view.

#include "core/file_picker.h"
#include "core/navigation.h"

#include "coro_wait.h"
#include "view_harness.h"

#include <QQuickItem>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;

namespace {

// A single group with a label, one extension and a further list of type names, used by both picker
// tests.
QList<FileTypeGroup> workbooks()
{
    return {FileTypeGroup{"Excel .xlsx", {"xlsx"}, {"org.openxmlformats.spreadsheetml.sheet"}}};
}

}

class TestFilePicker : public QObject
{
    Q_OBJECT

    std::unique_ptr<Navigation> navigation;

    // qobject_cast yields null when the top entry holds something other than a FileChooser, so
    // null means either an empty stack or another kind of entry.
    FileChooser *top() const
    {
        if (navigation->depth() == 0)
            return nullptr;
        return qobject_cast<FileChooser *>(
            navigation->data(navigation->index(navigation->depth() - 1), Navigation::StateRole).value<QObject *>());
    }

private slots:
    void init() { navigation = std::make_unique<Navigation>(nullptr); }
    void cleanup() { navigation.reset(); }

    void filterTexts_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<QString>("filter");
        QTest::newRow("one extension") << "Excel .xlsx" << QStringList{"xlsx"} << "Excel .xlsx (*.xlsx)";
        QTest::newRow("several") << "Фото" << QStringList{"jpg", "jpeg", "png"} << "Фото (*.jpg *.jpeg *.png)";
    }

    void filterTexts()
    {
        QFETCH(QString, label);
        QFETCH(QStringList, extensions);
        QFETCH(QString, filter);
        // nameFilter puts the label first, then each extension as *.ext, separated by spaces
        // inside parentheses; the empty third member adds nothing to the text.
        QCOMPARE((FileTypeGroup{label, extensions, {}}.nameFilter()), filter);
    }

    // How the dialog ended → what the picker hands back; the dialog is gone
    // from the stack in every case.
    void outcome_data()
    {
        QTest::addColumn<QString>("ending"); // "choose", "cancel" or "closed"
        QTest::addColumn<QUrl>("file");
        QTest::addColumn<QString>("path");   // empty: nothing chosen
        QTest::newRow("a local file") << "choose" << QUrl::fromLocalFile("/home/aigul/Документы/Товары.xlsx")
                                      << "/home/aigul/Документы/Товары.xlsx";
        // A chosen address that is not a local file hands back nothing, the same as a cancel.
        QTest::newRow("a remote address") << "choose" << QUrl("https://kovra.kg/Товары.xlsx") << "";
        QTest::newRow("cancelled") << "cancel" << QUrl() << "";
        QTest::newRow("closed by the stack") << "closed" << QUrl() << "";
    }

    void outcome()
    {
        QFETCH(QString, ending);
        QFETCH(QUrl, file);
        QFETCH(QString, path);
        DialogFilePicker picker(navigation.get());
        // pickFile puts a FileChooser on the stack. Polling top() waits for it, and its filters
        // must match nameFilter of the one group.
        QCoro::Task<std::optional<QString>> picking = picker.pickFile(workbooks());
        QTRY_VERIFY(top());
        QCOMPARE(top()->nameFilters(), QStringList{"Excel .xlsx (*.xlsx)"});
        if (ending == "choose")
            top()->choose(file);
        else if (ending == "cancel")
            top()->cancel();
        else
            navigation->close(top());
        const Outcome<std::optional<QString>> result = wait(std::move(picking));
        QVERIFY(!result.error);
        // In every ending the task completes without error. An empty expected path means the
        // optional must be empty, not hold an empty string.
        QCOMPARE(result.value->value_or(QString()), path);
        QCOMPARE(result.value->has_value(), !path.isEmpty());
        QCOMPARE(navigation->depth(), 0);
    }

    // The view opens the system's dialog with the filters.
    void view()
    {
        FileChooser chooser(workbooks());
        ViewHarness harness;
        // The view is found from the chooser's type through viewSource and receives the chooser as
        // its viewState property.
        QVERIFY2(harness.load(Navigation::viewSource(&FileChooser::staticMetaObject),
                              {{QStringLiteral("viewState"), QVariant::fromValue(&chooser)}}),
                 qPrintable(harness.errors()));
        // The system dialog is looked up by object name, so the view must keep the name
        // "fileDialog".
        QObject *dialog = harness.root()->findChild<QObject *>("fileDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->property("nameFilters").toStringList(), QStringList{"Excel .xlsx (*.xlsx)"});
        // The dialog may become visible only after the view loads, so visible is polled.
        QTRY_VERIFY(dialog->property("visible").toBool());
        QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("file-chooser")));
    }
};

QTEST_MAIN(TestFilePicker)
#include "tst_file_picker.moc"
