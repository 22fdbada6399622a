/*
 * Exercises EditForm, the model behind an editing dialog of text fields and fixed choices, on its
 * own and through editForm. editForm pushes the form onto a Navigation as a dialog and resolves to
 * true after a successful save or to false on cancel. Errors from the save action keep the dialog
 * open with its input, and a later save retries with the same values. The last test renders the
 * dialog through the navigation host and saves a picture of it.
 */
#include "core/edit_form.h"
#include "core/navigation.h"
#include "core/order_api_exception.h"

#include "coro_wait.h"
#include "view_harness.h"

#include <QCoroSignal>
#include <QQuickItem>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;

namespace {

// Three fields shared by every test here; the description starts with empty text.
QList<Field> productFields()
{
    return {{QStringLiteral("name"), QStringLiteral("Название"), QStringLiteral("Гвозди"), 1},
            {QStringLiteral("sale"), QStringLiteral("Цена продажи"), QStringLiteral("12.50"), 1},
            {QStringLiteral("description"), QStringLiteral("Описание"), QString(), 3}};
}

// Two choices with their options in display order; even the yes/no choice uses string values.
QList<Choice> unitChoices()
{
    return {{QStringLiteral("unit"),
             {{QStringLiteral("pcs"), QStringLiteral("шт.")}, {QStringLiteral("kg"), QStringLiteral("кг")}}},
            {QStringLiteral("listed"),
             {{QStringLiteral("true"), QStringLiteral("Показывать")}, {QStringLiteral("false"), QStringLiteral("Скрыть")}}}};
}

}

class TestEditForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initialChoicesAndValues()
    {
        // The last argument gives initial selections by value. "listed" starts at "false", its
        // second option, while "unit" has no entry and falls back to index 0.
        EditForm form(productFields(), {}, QStringLiteral("Товар"), unitChoices(),
                      QVariantMap{{QStringLiteral("listed"), QStringLiteral("false")}});
        QCOMPARE(form.selectedIndex(0), 0); // no initial entry: the first option
        QCOMPARE(form.selectedIndex(1), 1);
        // The form neither parses nor checks input. values returns typed text untouched, the value
        // of the chosen option, and the initial text of fields left alone.
        form.setText(1, QStringLiteral(" 13,75 "));
        form.select(0, 1);
        const QVariantMap values = form.values();
        QCOMPARE(values.value("unit").toString(), QStringLiteral("kg"));
        QCOMPARE(values.value("listed").toString(), QStringLiteral("false"));
        QCOMPARE(values.value("sale").toString(), QStringLiteral(" 13,75 ")); // exactly as typed
        QCOMPARE(values.value("name").toString(), QStringLiteral("Гвозди"));
        // Choice labels come from a lookup by choice name, not from the choices passed in; a name
        // the lookup does not know is shown as the name itself.
        const QVariantList choices = form.choices();
        QCOMPARE(choices[0].toMap().value("label").toString(), QStringLiteral("Единица"));
        QCOMPARE(choices[1].toMap().value("label").toString(), QStringLiteral("Показ в каталоге"));
        QCOMPARE(EditForm::choiceLabel(QStringLiteral("colour")), QStringLiteral("colour"));
    }

    // A failing save keeps the dialog with the input and the message; pressing
    // save again retries; success closes it with true.
    void failedSaveThenRetry()
    {
        Navigation navigation(nullptr);
        int attempts = 0;
        QVariantMap saved;
        // The action first fails with a service error, then with an unrelated exception, then
        // succeeds. attempts and saved are captured by reference, so they must outlive the task;
        // the wait below ensures that.
        EditForm::SaveAction save = [&](QVariantMap values) -> QCoro::Task<void> {
            ++attempts;
            if (attempts == 1)
                throw OrderApiException(QStringLiteral("Цена и количество должны быть неотрицательными числами в допустимых пределах."));
            if (attempts == 2)
                throw std::runtime_error("boom");
            saved = values;
            co_return;
        };
        // editForm pushes its dialog before it first suspends, so depth is already 1 when it
        // returns, without a turn of the event loop.
        auto task = editForm(productFields(), save, QStringLiteral("Товар"), unitChoices(), {}, {}, &navigation);
        QCOMPARE(navigation.depth(), 1);
        // The form is reached through the StateRole of the only stack entry.
        auto *form = qobject_cast<EditForm *>(navigation.data(navigation.index(0), Navigation::StateRole).value<QObject *>());
        QVERIFY(form);
        form->setText(1, QStringLiteral("-1"));

        form->save();
        // The message of an OrderApiException is shown as is, and any other exception becomes a
        // generic retry message. busy clears and the typed text stays, so a retry sends the same
        // input.
        QCOMPARE(form->error(), QStringLiteral("Цена и количество должны быть неотрицательными числами в допустимых пределах."));
        QVERIFY(!form->busy());
        QCOMPARE(form->text(1), QStringLiteral("-1"));
        form->save();
        QCOMPARE(form->error(), QStringLiteral("Не удалось выполнить действие. Повторите позже."));
        form->save();

        // Only the third, successful save lets the task finish; it answers true and the dialog has
        // left the stack.
        const auto outcome = wait(std::move(task));
        QVERIFY(!outcome.error);
        QVERIFY(*outcome.value);
        QCOMPARE(attempts, 3);
        // The form itself does not reject the negative text; it reaches the action unchanged.
        QCOMPARE(saved.value("sale").toString(), QStringLiteral("-1"));
        QCOMPARE(navigation.depth(), 0);
    }

    void cancelAnswersFalse()
    {
        Navigation navigation(nullptr);
        bool called = false;
        EditForm::SaveAction save = [&](QVariantMap) -> QCoro::Task<void> {
            called = true;
            co_return;
        };
        auto task = editForm(productFields(), save, QStringLiteral("Товар"), {}, {}, {}, &navigation);
        auto *form = qobject_cast<EditForm *>(navigation.data(navigation.index(0), Navigation::StateRole).value<QObject *>());
        // Cancel resolves the task with false, never calls the save action, and removes the
        // dialog.
        form->cancel();
        const auto outcome = wait(std::move(task));
        QVERIFY(!*outcome.value);
        QVERIFY(!called);
        QCOMPARE(navigation.depth(), 0);
    }

    void dialogRenders()
    {
        EditForm form(productFields(), {}, QStringLiteral("Изменить товар"), unitChoices());
        ViewHarness harness;
        // Unlike the local stacks above, the loaded host follows Navigation::instance(), so the
        // form is pushed there.
        QVERIFY2(harness.load(QUrl(QStringLiteral("qrc:/Kovra/NavigationHost.qml"))), qPrintable(harness.errors()));
        // The host shows what the window's stack holds.
        Navigation::instance()->push(&form, Navigation::Kind::Dialog);
        // The dialog is up with its title, an input's label and its actions.
        QTRY_VERIFY(harness.showsText(QStringLiteral("Изменить товар")));
        QVERIFY(harness.showsText(QStringLiteral("Цена продажи")));
        QVERIFY(harness.showsText(QStringLiteral("Сохранить")));
        const QImage picture = harness.grab();
        // The test fails if the picture cannot be saved.
        QVERIFY(ViewHarness::save(picture, QStringLiteral("edit-form")));
        // Closing takes the form off the shared stack before the form is destroyed at the end of
        // the scope.
        Navigation::instance()->close(&form);
    }
};

QTEST_MAIN(TestEditForm)
#include "tst_edit_form.moc"
