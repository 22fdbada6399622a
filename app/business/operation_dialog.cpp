/*
 * Runs the receipt-or-shipment dialog. The constructor settles the product choices and the price
 * field, and the setters accept edits only while inputsEnabled. runConfirm first posts a draft
 * operation, then posts its confirmation; once m_draftId is set, every later attempt skips the
 * create step and repeats only the confirmation. runSelectByCode asks the scanner for a code and
 * looks the product up on the service. finish ends the dialog once and records whether to reload;
 * openOperationDialog pushes the dialog, waits for finished and cleans up.
 */
#include "operation_dialog.h"

#include "catalogue_forms.h"
#include "object_labels.h"

#include "core/amounts.h"
#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"
#include "core/navigation.h"
#include "core/order_api_exception.h"
#include "core/screen_guard.h"

#include <QDateTime>
#include <QPointer>
#include <QRandomGenerator>

namespace kovra {

namespace {

const QString kDraftKept = QStringLiteral(" Черновик сохранён в истории; повторите подтверждение после устранения причины.");

// A value stored as a string counts as 0 rather than being parsed, and an absent key gives 0 too.
// Example: "1500" gives 0, while 1500 gives 1500.
qint64 amount(const QVariantMap &record, const QString &key)
{
    const QVariant value = record.value(key);
    return value.typeId() == QMetaType::QString ? 0 : value.toLongLong();
}

}

OperationDialog::OperationDialog(OrderApi *api, QString objectId, QString kind, QList<QVariantMap> choices,
                                 std::optional<QVariantMap> product, CodeScanner scanner, QObject *parent)
    : QObject(parent), m_api(api), m_objectId(std::move(objectId)), m_kind(std::move(kind)),
      m_choices(std::move(choices)), m_scanner(std::move(scanner))
{
    // A preselected product that is not among the active choices is added,
    // so that the dialog shows what the sheet it came from showed.
    if (product) {
        // The last choice with the same id is selected. Without a product m_selected stays 0; with
        // no choices at all, value() on the list yields an empty map for every label.
        const QString id = recordId(*product);
        m_selected = -1;
        for (qsizetype i = 0; i < m_choices.size(); ++i) {
            if (recordId(m_choices[i]) == id)
                m_selected = int(i);
        }
        if (m_selected < 0) {
            m_choices.append(*product);
            m_selected = int(m_choices.size()) - 1;
        }
    }
    // The key is the current milliseconds times 1000, a dash and a random number below 1000000000.
    // It is made once per dialog, so a create that failed and is retried carries the same key.
    m_clientKey = QString::number(QDateTime::currentMSecsSinceEpoch() * 1000) + QLatin1Char('-')
        + QString::number(QRandomGenerator::system()->bounded(1000000000));
    rewritePrice();
}

QString OperationDialog::title() const
{
    return m_kind == QLatin1String("receipt") ? QStringLiteral("Приход товара") : QStringLiteral("Отгрузка товара");
}

QStringList OperationDialog::productNames() const
{
    QStringList names;
    for (const QVariantMap &product : m_choices)
        names.append(text(product, QStringLiteral("name")));
    return names;
}

QString OperationDialog::stockLine() const
{
    const QVariantMap product = m_choices.value(m_selected);
    return QStringLiteral("Текущий остаток: ") + quantity(amount(product, QStringLiteral("stock_milli"))) + QLatin1Char(' ')
        + unitLabel(text(product, QStringLiteral("unit")));
}

QString OperationDialog::quantityLabel() const
{
    return QStringLiteral("Количество, ") + unitLabel(text(m_choices.value(m_selected), QStringLiteral("unit")));
}

QString OperationDialog::priceLabel() const
{
    return m_kind == QLatin1String("receipt") ? QStringLiteral("Приходная цена за единицу, сом")
                                              : QStringLiteral("Отпускная цена за единицу, сом");
}

void OperationDialog::setQuantityText(const QString &text)
{
    // Edits are ignored while a request runs or a draft exists, which keeps the shown fields equal
    // to the draft's content.
    if (inputsEnabled() && text != m_quantity) {
        m_quantity = text;
        Q_EMIT changed();
    }
}

void OperationDialog::setPriceText(const QString &text)
{
    if (inputsEnabled() && text != m_price) {
        m_price = text;
        Q_EMIT changed();
    }
}

void OperationDialog::setNoteText(const QString &text)
{
    if (inputsEnabled() && text != m_note) {
        m_note = text;
        Q_EMIT changed();
    }
}

QString OperationDialog::cancelLabel() const
{
    return hasDraft() ? QStringLiteral("Закрыть черновик") : QStringLiteral("Отмена");
}

QString OperationDialog::confirmLabel() const
{
    if (m_busy)
        return QStringLiteral("Подтверждаем…");
    return hasDraft() ? QStringLiteral("Повторить подтверждение") : QStringLiteral("Подтвердить операцию");
}

void OperationDialog::rewritePrice()
{
    const QVariantMap product = m_choices.value(m_selected);
    // A receipt prefills the purchase price and any other kind the sale price, read in cents and
    // shown with two decimals. Selecting another product overwrites whatever price was typed.
    const QString key = m_kind == QLatin1String("receipt") ? QStringLiteral("purchase_cents") : QStringLiteral("sale_cents");
    m_price = decimal(amount(product, key), 2);
}

void OperationDialog::selectProduct(int index)
{
    if (!inputsEnabled() || index < 0 || index >= m_choices.size())
        return;
    m_selected = index;
    rewritePrice();
    Q_EMIT changed();
}

void OperationDialog::confirm()
{
    runConfirm();
}

QCoro::Task<void> OperationDialog::runConfirm()
{
    // A second call while one runs, or after the dialog ended, does nothing.
    if (m_busy || m_done)
        co_return;
    const ScreenGuard guard(this);
    m_busy = true;
    m_error.clear();
    Q_EMIT changed();
    QString failure;
    try {
        if (m_draftId.isEmpty()) {
            // The quantity is parsed with three decimal places into the value sent as
            // quantity_milli. A result below 1 is refused before any request is made.
            const qint64 count = parseDecimal(m_quantity, 3);
            if (count < 1)
                throw OrderApiException(QStringLiteral("Количество должно быть больше нуля."));
            const qint64 price = parseDecimal(m_price, 2);
            const QVariantMap line{{QStringLiteral("product_id"), recordId(m_choices.value(m_selected))},
                                   {QStringLiteral("quantity_milli"), count},
                                   {QStringLiteral("unit_cents"), price}};
            const QVariantMap body{{QStringLiteral("kind"), m_kind},
                                   {QStringLiteral("client_key"), m_clientKey},
                                   {QStringLiteral("note"), m_note},
                                   {QStringLiteral("lines"), QVariantList{line}}};
            auto created = whileAlive(this, m_api->request(path(), body));
            const QVariantMap answer = co_await created;
            // After each await the code returns at once if guard reports the dialog gone, so no
            // member is touched.
            if (!guard.alive())
                co_return;
            const QString id = recordId(answer.value(QStringLiteral("operation")).toMap());
            // An answer without operation.id ends up as the generic failure through the catch-all
            // below.
            if (id.isEmpty())
                throw std::runtime_error("operation answer without id");
            // From here on the inputs are frozen, and the next attempt goes straight to the
            // confirmation.
            m_draftId = id;
            Q_EMIT changed();
        }
        auto confirmed =
            whileAlive(this, m_api->request(path() + QLatin1Char('/') + m_draftId + QStringLiteral("/confirm"), QVariantMap()));
        co_await confirmed;
        if (!guard.alive())
            co_return;
        m_busy = false;
        finish(true);
        co_return;
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = messages::genericFailure;
    }
    if (!guard.alive())
        co_return;
    // The note is added only when a draft was made, which means the confirmation step failed on
    // this attempt or an earlier one.
    if (!m_draftId.isEmpty())
        failure += kDraftKept;
    m_busy = false;
    m_error = failure;
    Q_EMIT changed();
}

void OperationDialog::selectByCode()
{
    runSelectByCode();
}

QCoro::Task<void> OperationDialog::runSelectByCode()
{
    if (!inputsEnabled() || m_done || !m_scanner)
        co_return;
    const ScreenGuard guard(this);
    std::optional<QString> code;
    try {
        auto scanned = whileAlive<std::optional<QString>>(this, m_scanner);
        // A scanner that throws ends the lookup silently, with no error shown.
        code = co_await scanned;
    } catch (...) {
        co_return;
    }
    // Inputs are checked again because a confirmation may have started, or made a draft, while the
    // scanner was open. A cancelled scan returns an empty optional and ends here.
    if (!guard.alive() || !code || !inputsEnabled())
        co_return;
    m_busy = true;
    m_error.clear();
    Q_EMIT changed();
    QString failure;
    try {
        // The code is percent-encoded so that it stays inside the query value.
        const QString target = QStringLiteral("business/objects/") + m_objectId + QStringLiteral("/products/lookup?code=")
            + QString::fromLatin1(QUrl::toPercentEncoding(*code));
        auto found = whileAlive(this, m_api->request(target));
        const QVariantMap answer = co_await found;
        if (!guard.alive())
            co_return;
        const QVariantMap product = answer.value(QStringLiteral("product")).toMap();
        // A product whose active flag is absent, a string or false is refused.
        if (!exactlyTrue(product.value(QStringLiteral("active"))))
            throw OrderApiException(QStringLiteral("Товар выведен из обращения."));
        int index = -1;
        // A product already among the choices is reused (the last match by id). An unknown one is
        // appended, so the names list grows.
        for (qsizetype i = 0; i < m_choices.size(); ++i) {
            if (recordId(m_choices[i]) == recordId(product))
                index = int(i);
        }
        if (index < 0) {
            m_choices.append(product);
            index = int(m_choices.size()) - 1;
        }
        m_selected = index;
        rewritePrice();
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = messages::genericFailure;
    }
    if (!guard.alive())
        co_return;
    m_error = failure;
    m_busy = false;
    Q_EMIT changed();
}

void OperationDialog::close()
{
    // Closing is refused while a request runs. If a draft exists, the workspace is told to reload.
    if (m_busy)
        return;
    finish(hasDraft());
}

void OperationDialog::finish(bool reload)
{
    // Only the first call records reload and emits finished.
    if (m_done)
        return;
    m_done = true;
    m_reload = reload;
    Q_EMIT finished();
}

QCoro::Task<bool> openOperationDialog(OrderApi *api, QString objectId, QString kind, QList<QVariantMap> choices,
                                      std::optional<QVariantMap> product, CodeScanner scanner, Navigation *navigation)
{
    auto *dialog = new OperationDialog(api, std::move(objectId), std::move(kind), std::move(choices), std::move(product),
                                       std::move(scanner));
    // The pointer tells afterwards whether the dialog still exists, because it may be destroyed
    // while the task waits.
    const QPointer<OperationDialog> guard(dialog);
    navigation->push(dialog, Navigation::Kind::Dialog);
    // The lambda's context is the dialog, so the connection goes away with it. Closing this dialog
    // through navigation ends it even in the middle of a request, through abandon.
    QObject::connect(navigation, &Navigation::closed, dialog, [dialog](QObject *state) {
        if (state == dialog)
            dialog->abandon();
    });
    auto finished = signalOrGone(dialog, &OperationDialog::finished);
    co_await finished;
    bool reload = false;
    if (guard) {
        reload = dialog->reloadNeeded();
        navigation->close(dialog);
        dialog->deleteLater();
    }
    co_return reload;
}

}
