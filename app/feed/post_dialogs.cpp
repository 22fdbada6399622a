/*
 * Implements the feed's dialog objects: a shared base whose `answered` signal ends each wait,
 * helpers that push a dialog and await that signal, and two concrete dialogs. Each action stores
 * its outcome in a field before emitting `answered`, so the awaiting code reads the outcome from
 * the dialog's getters. showDialog must run before nextAnswer so that a close by the stack also
 * emits `answered`.
 */
#include "post_dialogs.h"

#include "post_fields.h"

#include "core/coroutine_lifetime.h"
#include "core/navigation.h"

namespace kovra {

using feed::isMap;
using feed::mapOf;
using feed::textOf;

void FeedDialog::dismiss()
{
    // Set before the emit, so whatever reacts to `answered` already sees dismissed() as true.
    m_dismissed = true;
    Q_EMIT answered();
}

void showDialog(Navigation *navigation, FeedDialog *dialog)
{
    // The dialog is the connection's context, so the connection ends when the dialog is destroyed.
    // `closed` reports whichever state was closed, hence the identity check.
    QObject::connect(navigation, &Navigation::closed, dialog, [dialog](QObject *state) {
        if (state == dialog)
            dialog->dismiss();
    });
    navigation->push(dialog, Navigation::Kind::Dialog);
}

QCoro::Task<bool> nextAnswer(FeedDialog *dialog)
{
    auto answered = signalOrGone(dialog, &FeedDialog::answered);
    const bool came = co_await answered;
    co_return came;
}

RepostDialog::RepostDialog(QList<QVariantMap> candidates, QObject *parent)
    : FeedDialog(parent), m_candidates(std::move(candidates))
{
}

QStringList RepostDialog::names() const
{
    QStringList names;
    for (const QVariantMap &object : m_candidates)
        names << textOf(object, QStringLiteral("name"));
    return names;
}

void RepostDialog::setSelectedIndex(int index)
{
    // Out-of-range indices are ignored, and repeating the current index emits nothing.
    if (index < 0 || index >= m_candidates.size() || index == m_selected)
        return;
    m_selected = index;
    Q_EMIT selectionChanged();
}

QString RepostDialog::selectedId() const
{
    return m_candidates.isEmpty() ? QString() : textOf(m_candidates.at(m_selected), QStringLiteral("id"));
}

void RepostDialog::publish()
{
    m_confirmed = true;
    Q_EMIT answered();
}

void RepostDialog::cancel()
{
    m_confirmed = false;
    Q_EMIT answered();
}

PostDetails::PostDetails(const QVariantMap &post, const QVariantMap &object, QObject *parent)
    : FeedDialog(parent),
      m_title(textOf(object, QStringLiteral("name"))),
      m_originId(textOf(post, QStringLiteral("origin_id"))),
      m_caption(textOf(post, QStringLiteral("caption"))),
      m_tags(textOf(post, QStringLiteral("tags")))
{
    // A missing or non-map `origin_object`, or one without a text name, gives the generic wording.
    const QString originName = textOf(mapOf(post, QStringLiteral("origin_object")), QStringLiteral("name"));
    m_originText = QStringLiteral("Первоисточник: ") + (originName.isEmpty() ? QStringLiteral("публикация") : originName);
    const QString service = textOf(post, QStringLiteral("service"));
    if (!service.isEmpty())
        m_serviceText = QStringLiteral("Услуга: ") + service;
    // Only a real map is kept, so hasProduct() is false for an absent, null or otherwise typed
    // `product`, and also for an empty map.
    if (isMap(post.value(QStringLiteral("product"))))
        m_product = post.value(QStringLiteral("product")).toMap();
}

QString PostDetails::productName() const
{
    return textOf(m_product, QStringLiteral("name"));
}

void PostDetails::choose(Choice choice)
{
    m_choice = choice;
    Q_EMIT answered();
}

}
