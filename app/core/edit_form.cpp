/*
 * Backs the generic edit dialog: QML reads fields and choices, edits text and selection by index,
 * and calls save or cancel, while editForm() pushes the form as a dialog and waits for its
 * finished signal. m_texts runs parallel to m_fields and m_selected to m_choices, both filled once
 * in the constructor. m_busy blocks edits during a save, and m_done lets the form finish at most
 * once. Saving runs through whileAlive, so destroying the form ends the wait at once.
 */
#include "edit_form.h"

#include "coroutine_lifetime.h"

#include "error_catalogue.h"
#include "navigation.h"
#include "order_api_exception.h"
#include "screen_guard.h"

#include <QCoroSignal>

namespace kovra {

EditForm::EditForm(QList<Field> fields, SaveAction save, QString title, QList<Choice> choices,
                   QVariantMap initial, QUrl leading, QObject *parent)
    : QObject(parent), m_fields(std::move(fields)), m_save(std::move(save)), m_title(std::move(title)),
      m_choices(std::move(choices)), m_leading(std::move(leading))
{
    for (const Field &field : m_fields)
        m_texts.append(field.value);
    for (const Choice &choice : m_choices) {
        // Starts at the first option; when `initial` has the key, the last option whose value
        // matches is chosen, e.g. initial unit "kg" among ("pcs", "kg") gives 1, and no match
        // leaves 0.
        int selected = 0;
        const QString wanted = initial.value(choice.key).toString();
        for (qsizetype i = 0; i < choice.options.size(); ++i) {
            if (initial.contains(choice.key) && choice.options[i].first == wanted)
                selected = int(i);
        }
        m_selected.append(selected);
    }
}

QString EditForm::choiceLabel(const QString &key)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("pricing_mode"), QStringLiteral("Способ расчёта цены")},
        {QStringLiteral("category_id"), QStringLiteral("Категория")},
        {QStringLiteral("parent_id"), QStringLiteral("Родительская категория")},
        {QStringLiteral("unit"), QStringLiteral("Единица")},
        {QStringLiteral("role"), QStringLiteral("Права")},
        {QStringLiteral("listed"), QStringLiteral("Показ в каталоге")},
    };
    // Keys without a label are shown as themselves.
    return labels.value(key, key);
}

QVariantList EditForm::fields() const
{
    QVariantList list;
    for (const Field &field : m_fields)
        list.append(QVariantMap{{QStringLiteral("key"), field.key},
                                {QStringLiteral("label"), field.label},
                                {QStringLiteral("lines"), field.lines}});
    return list;
}

QVariantList EditForm::choices() const
{
    QVariantList list;
    for (qsizetype i = 0; i < m_choices.size(); ++i) {
        QStringList labels;
        for (const auto &option : m_choices[i].options)
            labels.append(option.second);
        // QML gets labels only; values() maps the selected index back to the option's value.
        list.append(QVariantMap{{QStringLiteral("key"), m_choices[i].key},
                                {QStringLiteral("label"), choiceLabel(m_choices[i].key)},
                                {QStringLiteral("options"), labels},
                                {QStringLiteral("selected"), m_selected[i]}});
    }
    return list;
}

QString EditForm::saveLabel() const
{
    return m_busy ? QStringLiteral("Сохраняем…") : QStringLiteral("Сохранить");
}

void EditForm::setText(int field, const QString &text)
{
    if (field >= 0 && field < m_texts.size() && !m_busy)
        m_texts[field] = text;
}

int EditForm::selectedIndex(int choice) const
{
    // An index out of range yields 0.
    return m_selected.value(choice);
}

void EditForm::select(int choice, int option)
{
    if (m_busy || choice < 0 || choice >= m_choices.size() || option < 0
        || option >= m_choices[choice].options.size())
        return;
    m_selected[choice] = option;
    Q_EMIT choicesChanged();
}

QVariantMap EditForm::values() const
{
    QVariantMap map;
    for (qsizetype i = 0; i < m_choices.size(); ++i)
        map.insert(m_choices[i].key, m_choices[i].options.value(m_selected[i]).first);
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        map.insert(m_fields[i].key, m_texts[i]);
    return map;
}

void EditForm::save()
{
    // Ignored while a save runs or after the form ended, so repeated taps start one save; the
    // returned task runs on its own and nothing here waits for it.
    if (!m_busy && !m_done)
        runSave();
}

void EditForm::cancel()
{
    if (m_busy || m_done)
        return;
    m_done = true;
    Q_EMIT finished(false);
}

QCoro::Task<void> EditForm::runSave()
{
    const ScreenGuard guard(this);
    m_busy = true;
    Q_EMIT busyChanged();
    if (!m_error.isEmpty()) {
        m_error.clear();
        Q_EMIT errorChanged();
    }
    QString failure;
    try {
        // A copy of the save action: it may outlive the form.
        std::function<QCoro::Task<void>()> start = [save = m_save, values = values()] { return save(values); };
        auto saved = whileAlive<void>(this, std::move(start));
        co_await saved;
        if (!guard.alive())
            co_return;
        // Busy stays set until the dialog is gone.
        m_done = true;
        m_saved = true;
        Q_EMIT finished(true);
        co_return;
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        // Includes OperationCancelled from whileAlive when the form is destroyed; the guard check
        // below then returns without touching it.
        failure = messages::genericFailure;
    }
    if (!guard.alive())
        co_return;
    // Failure leaves m_done false and the texts as typed, so the user can correct them and save
    // again.
    m_busy = false;
    m_error = failure;
    Q_EMIT busyChanged();
    Q_EMIT errorChanged();
}

void EditForm::runAside()
{
    if (m_busy || m_done || !m_aside.action)
        return;
    m_aside.action();
}

QCoro::Task<bool> editForm(QList<Field> fields, EditForm::SaveAction save, QString title, QList<Choice> choices,
                           QVariantMap initial, QUrl leading, Navigation *navigation, FormAside aside)
{
    if (!navigation)
        navigation = Navigation::instance();
    // The form has no parent; it is deleted below through deleteLater, but only while the guard
    // still sees it.
    auto *form = new EditForm(std::move(fields), std::move(save), std::move(title), std::move(choices),
                              std::move(initial), std::move(leading));
    form->setAside(std::move(aside));
    const QPointer<EditForm> guard(form);
    navigation->push(form, Navigation::Kind::Dialog);
    // Closed from outside (the window went away): the same as cancelling.
    QObject::connect(navigation, &Navigation::closed, form, [form](QObject *state) {
        if (state == form)
            form->cancel();
    });
    // A form destroyed from outside counts as cancelled.
    auto finished = signalOrGone(form, &EditForm::finished);
    // False when the form was destroyed before finishing, which makes `saved` false without
    // reading the form.
    const bool ended = co_await finished;
    const bool saved = ended && form->wasSaved();
    if (guard) {
        navigation->close(form);
        form->deleteLater();
    }
    co_return saved;
}

}
