/*
 * Asks the removal question as a coroutine. The dialog is parented to the caller, pushed through
 * showDialog and awaited. Only an answer that is neither a dismissal nor a cancel counts as
 * consent.
 */
#include "remove_post_dialog.h"

#include "core/navigation.h"

#include <QPointer>

namespace kovra {

RemovePostDialog::RemovePostDialog(QString title, QString text, QObject *parent)
    : FeedDialog(parent), m_title(std::move(title)), m_text(std::move(text))
{
}

void RemovePostDialog::remove()
{
    m_confirmed = true;
    Q_EMIT answered();
}

void RemovePostDialog::cancel()
{
    m_confirmed = false;
    Q_EMIT answered();
}

QCoro::Task<bool> askRemoval(Navigation *navigation, QString title, QString text, QObject *caller)
{
    const QPointer<QObject> alive(caller);
    auto *dialog = new RemovePostDialog(std::move(title), std::move(text), caller);
    const QPointer<RemovePostDialog> open(dialog);
    showDialog(navigation, dialog);
    const bool came = co_await nextAnswer(dialog);
    // Either pointer being null means the dialog is destroyed, so it must not be touched or
    // closed.
    if (!alive || !open)
        co_return false; // the dialog went with its caller
    const bool confirmed = came && !dialog->dismissed() && dialog->confirmed();
    navigation->close(dialog);
    dialog->deleteLater();
    co_return confirmed;
}

}
