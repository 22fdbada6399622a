/*
 * A tickable list of import fields: tick edits the ticked keys, choose or cancel ends the dialog
 * once, and askMatchFields pushes it, waits for finished and reads the outcome. After the first
 * choose or cancel every further call is ignored, and a close from outside counts as cancel.
 */
#include "match_fields_dialog.h"

#include "import_page.h"

#include "core/coroutine_lifetime.h"
#include "core/navigation.h"

#include <QPointer>

namespace kovra {

MatchFieldsDialog::MatchFieldsDialog(QObject *parent) : QObject(parent) {}

QVariantList MatchFieldsDialog::fields() const
{
    QVariantList list;
    for (const auto &[key, label] : importFields())
        list.append(QVariantMap{{QStringLiteral("key"), key},
                                {QStringLiteral("label"), label},
                                {QStringLiteral("checked"), m_ticked.contains(key)}});
    return list;
}

void MatchFieldsDialog::tick(const QString &key, bool ticked)
{
    if (m_done)
        return;
    // Unknown keys are ignored, as is ticking a ticked key or unticking an unticked one, so no key
    // is listed twice and changed fires only on a real change.
    bool known = false;
    for (const auto &field : importFields())
        known = known || field.first == key;
    if (!known || ticked == m_ticked.contains(key))
        return;
    if (ticked)
        m_ticked.append(key);
    else
        m_ticked.removeAll(key);
    Q_EMIT changed();
}

void MatchFieldsDialog::choose()
{
    if (m_done)
        return;
    m_done = true;
    m_chosen = true;
    Q_EMIT finished();
}

void MatchFieldsDialog::cancel()
{
    if (m_done)
        return;
    m_done = true;
    Q_EMIT finished();
}

QCoro::Task<std::optional<QStringList>> askMatchFields(Navigation *navigation)
{
    auto *dialog = new MatchFieldsDialog();
    const QPointer<MatchFieldsDialog> guard(dialog);
    navigation->push(dialog, Navigation::Kind::Dialog);
    QObject::connect(navigation, &Navigation::closed, dialog, [dialog](QObject *state) {
        if (state == dialog)
            dialog->cancel();
    });
    auto finished = signalOrGone(dialog, &MatchFieldsDialog::finished);
    co_await finished;
    std::optional<QStringList> chosen;
    // The dialog is read only if it still exists; a cancel yields an empty optional even when keys
    // were ticked.
    if (guard) {
        if (dialog->wasChosen())
            chosen = dialog->ticked();
        navigation->close(dialog);
        dialog->deleteLater();
    }
    co_return chosen;
}

}
