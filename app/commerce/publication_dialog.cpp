/*
 * Drives a two-step change to the catalogue visibility of a batch of products. The free function
 * publicationDialog fetches a first preview through PublicationDialog::call, builds the dialog
 * from it, pushes the dialog on the navigation stack and waits for finished. Inside the dialog,
 * setPreview turns each preview into the eligible ids, the raw rows, the display model and a new
 * client key. runConfirm sends the confirmation against that preview's digest and key, while
 * runRefresh and runPriceMissing get a fresh preview through freshPreview. The flags m_submitting,
 * m_covered and m_done gate the actions, and finish records a result only once.
 */
#include "publication_dialog.h"

#include "client_key.h"
#include "pricing_page.h"

#include "core/amounts.h"
#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"
#include "core/navigation.h"
#include "core/order_api_exception.h"
#include "core/screen_guard.h"

#include <QPointer>
#include <QTimer>

namespace kovra {

namespace {

// Shown when a confirmation got no answer from the service itself, as judged by answeredByService;
// the client key is kept for the retry.
const QString kNoAnswer =
    QStringLiteral("Ответ не получен. Повторите подтверждение: повторный запрос не изменит данные второй раз.");
// Row reason for a product without a price; it picks the row's status text and decides whether the
// pricing page can be offered.
const QString kPriceRequired = QStringLiteral("price_required");

// Roles of the display model, keyed by id; setPreview builds each shown row with exactly these
// four keys.
const QStringList kRowRoles = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("eligible"),
                               QStringLiteral("status")};

// Returns the value only when it is stored as a QString, so a number or null under the key reads
// as empty rather than being converted.
QString textOf(const QVariantMap &record, const QString &key)
{
    const QVariant value = record.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Only a real bool true counts, so a string "true" or the number 1 reads as false.
bool isTrue(const QVariant &value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// Throws when the value is not a list, which lets setPreview reject a malformed preview before any
// member changes; each element goes through toString.
QStringList idList(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantList)
        throw std::invalid_argument("expected a list of ids");
    QStringList ids;
    for (const QVariant &id : value.toList())
        ids.append(id.toString());
    return ids;
}

// Whether the service itself answered with one of its errors. Without a code
// the answer was lost on the way (time-out, broken connection, a body that is
// not the service's), so a confirmation may or may not have been done.
bool answeredByService(const OrderApiException &error)
{
    return error.code().has_value() || dynamic_cast<const SessionExpiredException *>(&error);
}

}

// The row model is parented to the dialog. A malformed first preview makes setPreview throw, and
// the constructor then fails.
PublicationDialog::PublicationDialog(OrderApi *api, QString objectId, QString objectName, QStringList ids, bool listed,
                                     QVariantMap preview, Reload reload, Options options, QObject *parent)
    : QObject(parent), m_api(api), m_objectId(std::move(objectId)), m_objectName(std::move(objectName)),
      m_ids(std::move(ids)), m_listed(listed), m_reload(std::move(reload)), m_options(options),
      m_rowModel(new RecordListModel(kRowRoles, QStringLiteral("id"), this))
{
    // Falls back to the global stack so later code, such as the pricing options, can use
    // m_options.navigation without a null check.
    if (!m_options.navigation)
        m_options.navigation = Navigation::instance();
    setPreview(preview);
}

QString PublicationDialog::title() const
{
    return m_listed ? QStringLiteral("Показать товары в каталоге?") : QStringLiteral("Скрыть товары из каталога?");
}

// A missing or non-numeric blocked_count reads as 0, which also hides the blocked note.
qint64 PublicationDialog::blockedCount() const
{
    return m_preview.value(QStringLiteral("blocked_count")).toLongLong();
}

QString PublicationDialog::digest() const
{
    return textOf(m_preview, QStringLiteral("digest"));
}

// Example: 5 selected ids, 3 eligible and a blocked_count of 2 give a line with 5, 3 and 2 in that
// order.
QString PublicationDialog::countLine() const
{
    return QStringLiteral("Выбрано: ") + QString::number(m_ids.size()) + QStringLiteral(". Допустимо: ")
        + QString::number(m_eligible.size()) + QStringLiteral(". Недоступно: ") + QString::number(blockedCount())
        + QLatin1Char('.');
}

// True only when showing and at least one raw preview row has the price_required reason;
// runPriceMissing uses it as a gate too.
bool PublicationDialog::canPrice() const
{
    // Only showing needs a price; hiding a product without one is fine.
    if (!m_listed)
        return false;
    for (const QVariantMap &row : m_rows) {
        if (textOf(row, QStringLiteral("reason")) == kPriceRequired)
            return true;
    }
    return false;
}

// Counts eligible ids, not all selected ones: showing with 3 eligible of 5 selected gives a label
// ending in (3).
QString PublicationDialog::confirmLabel() const
{
    return (m_listed ? QStringLiteral("Показать") : QStringLiteral("Скрыть")) + QStringLiteral(" допустимые (")
        + QString::number(m_eligible.size()) + QLatin1Char(')');
}

// Static, so publicationDialog can ask for the first preview before any dialog exists.
QVariantMap PublicationDialog::previewBody(const QStringList &ids, bool listed)
{
    return {{QStringLiteral("action"), QStringLiteral("preview")},
            {QStringLiteral("product_ids"), ids},
            {QStringLiteral("listed"), listed}};
}

QCoro::Task<QVariantMap> PublicationDialog::call(OrderApi *api, QString objectId, QVariantMap body,
                                                 std::chrono::milliseconds limit)
{
    const QString path = QStringLiteral("business/objects/") + objectId + QStringLiteral("/publication");
    // The limit is an object that goes away when the time is up: a wait tied
    // to it ends then, while the call itself runs out on its own.
    auto *clock = new QObject;
    // This guarded pointer turns null once the clock is deleted, which is how the catch below
    // tells a time-out from other cancellation.
    const QPointer<QObject> ticking(clock);
    QTimer::singleShot(limit, clock, [clock] { clock->deleteLater(); });
    // Deletes the clock whenever the coroutine ends, so an early answer does not leave the timer's
    // object behind; if the limit already deleted it, the QPointer is null and nothing happens.
    struct Stop
    {
        QPointer<QObject> clock;
        ~Stop() { delete clock.data(); }
    } stop{ticking};
    try {
        auto answered = whileAlive(clock, api->request(path, std::move(body)));
        // The wait ends either with the answer or, once the clock is gone, with
        // OperationCancelled.
        QVariantMap answer = co_await answered;
        co_return answer;
    } catch (const OperationCancelled &) {
        // A missing clock means the limit ran out and is raised as PublicationTimeLimit; any other
        // cancellation is rethrown unchanged.
        if (!ticking)
            throw PublicationTimeLimit();
        throw;
    }
}

void PublicationDialog::setPreview(const QVariantMap &preview)
{
    // Read everything first, so that a malformed answer changes nothing.
    QStringList eligible = idList(preview.value(QStringLiteral("eligible_ids")));
    // The raw rows are kept for canPrice and runPriceMissing, while shown holds only the display
    // form.
    QList<QVariantMap> list = rows(preview.value(QStringLiteral("rows")));
    QList<QVariantMap> shown;
    for (const QVariantMap &row : list) {
        const QString reason = textOf(row, QStringLiteral("reason"));
        QString status;
        // The reason wins over the state: a price_required or inactive row gets that status even
        // if it is already as asked. Otherwise a row whose was_listed equals the requested state
        // counts as already done. Example: when hiding, a row with no reason and no was_listed
        // flag reads as already hidden, because a missing flag is false.
        if (reason == kPriceRequired)
            status = QStringLiteral("Нет положительной продажной цены");
        else if (reason == QLatin1String("inactive"))
            status = QStringLiteral("Товар неактивен");
        else if (isTrue(row.value(QStringLiteral("was_listed"))) == m_listed)
            status = QStringLiteral("Уже в выбранном состоянии");
        else
            status = m_listed ? QStringLiteral("Будет виден в каталоге") : QStringLiteral("Будет скрыт");
        shown.append({{QStringLiteral("id"), textOf(row, QStringLiteral("id"))},
                      {QStringLiteral("name"), textOf(row, QStringLiteral("name"))},
                      {QStringLiteral("eligible"), isTrue(row.value(QStringLiteral("eligible")))},
                      {QStringLiteral("status"), status}});
    }
    m_preview = preview;
    m_eligible = std::move(eligible);
    m_rows = std::move(list);
    m_rowModel->replace(shown);
    // A new preview is a new confirmation: the old key belongs to the old one.
    m_clientKey = makeClientKey(QStringLiteral("publish-"));
    Q_EMIT changed();
}

// Called from QML; the returned task is not awaited.
void PublicationDialog::confirm()
{
    runConfirm();
}

QCoro::Task<void> PublicationDialog::runConfirm()
{
    // Matches canConfirm plus m_done, so a press during a confirmation, after finishing, under the
    // pricing page or with nothing eligible does nothing.
    if (m_submitting || m_done || m_covered || m_eligible.isEmpty())
        co_return;
    const ScreenGuard guard(this);
    // Set before the call so that cancel and the other actions are refused until it ends.
    m_submitting = true;
    m_error.clear();
    Q_EMIT changed();
    // Carries the preview's digest, the eligible ids it listed and the key made for that preview,
    // which ties the confirmation to exactly what was shown.
    const QVariantMap body{{QStringLiteral("action"), QStringLiteral("confirm")},
                           {QStringLiteral("product_ids"), m_ids},
                           {QStringLiteral("listed"), m_listed},
                           {QStringLiteral("preview_digest"), digest()},
                           {QStringLiteral("confirmed_ids"), m_eligible},
                           {QStringLiteral("client_key"), m_clientKey}};
    QString failure;
    try {
        // The wait is tied to the dialog; if the dialog is destroyed it ends early, and the guard
        // checks below stop any further member access.
        auto answered = whileAlive(this, call(m_api, m_objectId, body, m_options.callLimit));
        const QVariantMap answer = co_await answered;
        if (!guard.alive())
            co_return;
        m_submitting = false;
        // finish stores the answer and emits finished, on which publicationDialog closes the
        // dialog.
        finish(answer);
        co_return;
    } catch (const OrderApiException &error) {
        // A coded error shows the service's own message. A lost answer, including
        // PublicationTimeLimit from catch-all, shows kNoAnswer.
        failure = answeredByService(error) ? error.message() : kNoAnswer;
    } catch (...) {
        failure = kNoAnswer;
    }
    // Checked again because the dialog may have been destroyed while the call was failing.
    if (!guard.alive())
        co_return;
    // The key stays: the repeated confirmation reaches the service under it.
    m_submitting = false;
    m_error = failure;
    Q_EMIT changed();
}

// Lets every failure through, including setPreview's rejection of a malformed answer, for
// freshPreview to turn into a message; changed() is left to that caller.
QCoro::Task<void> PublicationDialog::fetchPreview()
{
    const ScreenGuard guard(this);
    auto answered = whileAlive(this, call(m_api, m_objectId, previewBody(m_ids, m_listed), m_options.callLimit));
    const QVariantMap answer = co_await answered;
    if (!guard.alive())
        co_return;
    setPreview(answer);
    m_error.clear();
}

void PublicationDialog::refresh()
{
    runRefresh();
}

QCoro::Task<void> PublicationDialog::runRefresh()
{
    // There is no eligible check here, so a refresh is still allowed when nothing is eligible.
    if (m_submitting || m_done || m_covered)
        co_return;
    // An empty optional leaves whatever notice is already shown.
    const std::optional<QString> keepNotice;
    co_await freshPreview(false, keepNotice);
}

// A new preview with every button held; a failure leaves the preview and
// its key as they were and shows why. The workspace's reload, when asked
// for first, reports its own failure.
QCoro::Task<void> PublicationDialog::freshPreview(bool reloadFirst, std::optional<QString> notice)
{
    const ScreenGuard guard(this);
    // Holds every button, cancel included, through the reload and the preview alike.
    m_submitting = true;
    Q_EMIT changed();
    QString failure;
    try {
        // The reload runs only when asked for and when one was given; its failure skips the fetch
        // and lands in the catches below.
        if (reloadFirst && m_reload) {
            auto reloaded = whileAlive<void>(this, m_reload);
            co_await reloaded;
        }
        co_await fetchPreview();
        if (!guard.alive())
            co_return;
        // A notice is set only after a successful preview; an empty string clears the old one,
        // which runPriceMissing passes when nothing was applied.
        if (notice)
            m_notice = *notice;
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = messages::genericFailure;
    }
    if (!guard.alive())
        co_return;
    m_submitting = false;
    // On failure the old preview and key stay, and the non-empty error turns showsRefresh on.
    if (!failure.isEmpty())
        m_error = failure;
    Q_EMIT changed();
}

void PublicationDialog::priceMissing()
{
    runPriceMissing();
}

QCoro::Task<void> PublicationDialog::runPriceMissing()
{
    if (m_submitting || m_done || m_covered || !canPrice())
        co_return;
    const ScreenGuard guard(this);
    // Collects the ids of every row lacking a price, in preview order, for the pricing page.
    QStringList missing;
    for (const QVariantMap &row : m_rows) {
        if (textOf(row, QStringLiteral("reason")) == kPriceRequired)
            missing.append(textOf(row, QStringLiteral("id")));
    }
    const QVariantMap object{{QStringLiteral("id"), m_objectId}, {QStringLiteral("name"), m_objectName}};
    PricingPage::Options pricing;
    pricing.navigation = m_options.navigation;
    // The page lies over the dialog until it closes; nothing here may be
    // pressed meanwhile.
    m_covered = true;
    Q_EMIT changed();
    // Awaited through whileAlive, so the dialog's destruction ends this wait.
    auto priced = whileAlive(this, openPricingPage(m_api, object, missing, true, pricing));
    bool applied = false;
    try {
        applied = co_await priced;
    } catch (...) {
        co_return; // the dialog went away
    }
    if (!guard.alive())
        co_return;
    m_covered = false;
    // A fresh preview follows whether or not prices were applied, with the workspace reloaded
    // first; applied only picks the notice.
    const std::optional<QString> notice =
        applied ? QStringLiteral("Цены рассчитаны. Показ в каталоге ещё не включён.") : QString();
    co_await freshPreview(true, notice);
}

void PublicationDialog::cancel()
{
    // Refused while a call runs or the pricing page is open; abandon ends the dialog regardless.
    if (m_submitting || m_covered)
        return;
    finish(std::nullopt);
}

void PublicationDialog::finish(std::optional<QVariantMap> result)
{
    // Only the first finish counts, so a later abandon cannot replace a confirmation's answer.
    if (m_done)
        return;
    m_done = true;
    m_result = std::move(result);
    Q_EMIT finished();
}

QCoro::Task<std::optional<QVariantMap>> publicationDialog(QObject *context, OrderApi *api, QString objectId,
                                                          QStringList ids, bool listed, QString objectName,
                                                          PublicationDialog::Reload reload,
                                                          std::function<void()> previewArrived,
                                                          PublicationDialog::Options options)
{
    // The caller is watched through a QPointer because it can be destroyed during either await.
    const QPointer<QObject> caller(context);
    Navigation *navigation = options.navigation ? options.navigation : Navigation::instance();
    options.navigation = navigation;
    // A failure here is the caller's to report: there is no dialog yet.
    const QVariantMap preview =
        co_await PublicationDialog::call(api, objectId, PublicationDialog::previewBody(ids, listed), options.callLimit);
    // A caller that vanished during the first preview gets no dialog at all.
    if (!caller)
        co_return std::nullopt;
    // Created without a parent; after finished this function closes it and deletes it later.
    auto *dialog = new PublicationDialog(api, std::move(objectId), std::move(objectName), std::move(ids), listed,
                                         preview, std::move(reload), options);
    // Runs only after a successful first preview, once the dialog exists.
    if (previewArrived)
        previewArrived();
    const QPointer<PublicationDialog> alive(dialog);
    navigation->push(dialog, Navigation::Kind::Dialog);
    // When the navigation closes this dialog, or the caller is destroyed, abandon ends it with no
    // result; both connections use the dialog as context, so they go with it.
    QObject::connect(navigation, &Navigation::closed, dialog, [dialog](QObject *state) {
        if (state == dialog)
            dialog->abandon();
    });
    // The dialog is of no use once its caller is gone.
    QObject::connect(context, &QObject::destroyed, dialog, [dialog] { dialog->abandon(); });
    // Resumes on finished or on the dialog's destruction, whichever comes first.
    auto finished = signalOrGone(dialog, &PublicationDialog::finished);
    co_await finished;
    std::optional<QVariantMap> result;
    // A dialog already destroyed leaves the result empty.
    if (alive) {
        result = dialog->result();
        navigation->close(dialog);
        dialog->deleteLater();
    }
    // A caller gone by now gets no result, even after a successful confirmation.
    if (!caller)
        co_return std::nullopt;
    co_return result;
}

}
