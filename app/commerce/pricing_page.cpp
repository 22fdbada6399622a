/*
 * Drives the pricing page. load reads the shop's settings, save posts the edited rates, preview
 * fetches computed rows with a digest, and apply posts the ticked ids against that digest. Each
 * user action is wrapped in run. Each coroutine holds a ScreenGuard and returns without touching
 * state if the page went away during its request. The settings, preview rows and choice set feed
 * rebuildRows, which refills the row model and emits changed; QML reads every other property from
 * the same state. openPricingPage pushes the page, starts it and waits for finished.
 */
#include "pricing_page.h"

#include "client_key.h"

#include "core/amounts.h"
#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"
#include "core/navigation.h"
#include "core/screen_guard.h"

#include <QPointer>

#include <algorithm>

namespace kovra {

namespace {

// Role names of the row model; productId is also its key role, filled by rebuildRows.
const QStringList kRowRoles = {QStringLiteral("productId"), QStringLiteral("name"), QStringLiteral("subtitle"),
                               QStringLiteral("chosen")};

// Only a real string counts: an id stored as the number 42 gives an empty text, as does a missing
// key.
QString textOf(const QVariantMap &record, const QString &key)
{
    const QVariant value = record.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

qint64 cents(const QVariantMap &record, const QString &key)
{
    return record.value(key).toLongLong();
}

// The service may store the flag as a number; only true and 1 mean on.
bool switchedOn(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // An int 1 or a double 1.0 turns it on; the string "1" converts too but is refused by the type
    // check, and 0, 2 or a missing value give false.
    bool number = false;
    const double read = value.toDouble(&number);
    return number && value.typeId() != QMetaType::QString && read == 1.0;
}

QString som(qint64 amount)
{
    return decimal(amount, 2) + QStringLiteral(" сом");
}

}

PricingPage::PricingPage(OrderApi *api, QVariantMap object, std::optional<QStringList> scope, bool fromPublication,
                         Options options, QObject *parent)
    : QObject(parent), m_api(api), m_object(std::move(object)), m_fromPublication(fromPublication),
      m_options(options), m_rowModel(new RecordListModel(kRowRoles, QStringLiteral("productId"), this))
{
    // A null navigation is replaced here as in openPricingPage, so the page holds the window's
    // stack when none was given.
    if (!m_options.navigation)
        m_options.navigation = Navigation::instance();
    if (scope) {
        // The list becomes a set, so duplicates count once: a scope of a, a, b gives a size of 2
        // in scopeLine.
        m_scope = QSet<QString>(scope->begin(), scope->end());
        m_scopeSize = int(m_scope->size());
    }
    // Single shot: each notice is cleared once after noticeTime, and showNotice restarts the timer
    // so a newer notice gets the full time.
    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setInterval(m_options.noticeTime);
    connect(&m_noticeTimer, &QTimer::timeout, this, [this] {
        m_notice.clear();
        Q_EMIT changed();
    });
}

void PricingPage::start()
{
    if (m_started)
        return;
    m_started = true;
    retryLoad();
}

QString PricingPage::title() const
{
    return scoped() ? QStringLiteral("Цены выбранных товаров") : QStringLiteral("Настройки цен");
}

QString PricingPage::shopName() const
{
    return textOf(m_object, QStringLiteral("name"));
}

QString PricingPage::path() const
{
    return QStringLiteral("business/objects/") + textOf(m_object, QStringLiteral("id")) + QStringLiteral("/pricing");
}

void PricingPage::setBusy(bool busy)
{
    if (m_busy != busy) {
        m_busy = busy;
        Q_EMIT changed();
    }
}

void PricingPage::setError(const QString &error)
{
    if (m_error != error) {
        m_error = error;
        Q_EMIT changed();
    }
}

QString PricingPage::scopeLine() const
{
    // Counts the ids in the scope, not the rows the preview returns for them.
    return QStringLiteral("Расчёт только для ") + QString::number(m_scopeSize)
        + QStringLiteral(" выбранных товаров. Остальные карточки не изменятся.");
}

QString PricingPage::summaryLine() const
{
    const QVariantMap saved = m_settings.value_or(QVariantMap());
    return QStringLiteral("Наценка ") + decimal(cents(saved, QStringLiteral("markup_bps")), 2) + QStringLiteral("% · налог ")
        + decimal(cents(saved, QStringLiteral("tax_bps")), 2) + QLatin1Char('%');
}

QString PricingPage::formulaLine() const
{
    const bool configured = m_settings && m_settings->value(QStringLiteral("configured")).toBool();
    return configured ? QStringLiteral("Формула: закупочная × (1 + наценка / 100) × (1 + налог / 100)")
                      : QStringLiteral("Автоцены пока не настроены. Текущие ручные цены сохраняются.");
}

void PricingPage::setSwitchOn(bool on)
{
    if (!m_busy && on != m_switchOn) {
        m_switchOn = on;
        Q_EMIT changed();
    }
}

void PricingPage::setMarkupText(const QString &text)
{
    if (!m_busy && text != m_markup) {
        m_markup = text;
        Q_EMIT changed();
    }
}

void PricingPage::setTaxText(const QString &text)
{
    if (!m_busy && text != m_tax) {
        m_tax = text;
        Q_EMIT changed();
    }
}

void PricingPage::setTaxNameText(const QString &text)
{
    // Longer text is cut to its first 80 characters before the comparison, so pasting 100
    // characters stores 80.
    const QString kept = text.left(80);
    if (!m_busy && kept != m_taxName) {
        m_taxName = kept;
        Q_EMIT changed();
    }
}

bool PricingPage::dirty() const
{
    // Before load there is nothing to compare with, so the page counts as unchanged.
    if (!m_settings)
        return false;
    // Against the saved values as the fields show them, so that typing the
    // saved value back counts as no change.
    return m_markup != decimal(cents(*m_settings, QStringLiteral("markup_bps")), 2)
        || m_tax != decimal(cents(*m_settings, QStringLiteral("tax_bps")), 2)
        || m_taxName != textOf(*m_settings, QStringLiteral("tax_name"))
        || m_switchOn != switchedOn(m_settings->value(QStringLiteral("enabled")));
}

QList<QVariantMap> PricingPage::scopedRows() const
{
    // No rows until a preview arrived; without a scope the whole preview is shown, otherwise only
    // rows whose string id is in the scope.
    if (!m_hasPreview)
        return {};
    if (!m_scope)
        return m_previewRows;
    QList<QVariantMap> limited;
    for (const QVariantMap &row : m_previewRows) {
        if (m_scope->contains(textOf(row, QStringLiteral("id"))))
            limited.append(row);
    }
    return limited;
}

QString PricingPage::chosenLine() const
{
    return QStringLiteral("Выберите товары · ") + QString::number(m_chosen.size());
}

QString PricingPage::chooseAllLabel() const
{
    return QStringLiteral("Выбрать все в списке (") + QString::number(scopedRows().size()) + QLatin1Char(')');
}

QString PricingPage::chooseUnpricedLabel() const
{
    const QList<QVariantMap> list = scopedRows();
    // Counts rows with old_cents below 1, the same rows that chooseAll(true) and the first scoped
    // preview tick.
    const auto unpriced =
        std::count_if(list.begin(), list.end(), [](const QVariantMap &row) { return cents(row, QStringLiteral("old_cents")) < 1; });
    return QStringLiteral("Только без цены (") + QString::number(unpriced) + QLatin1Char(')');
}

QString PricingPage::applyLabel() const
{
    const QString count = QString::number(m_chosen.size());
    // Scoped pages only compute prices; the full page's label also says the products switch to
    // auto, matching convert_to_auto in apply.
    return scoped() ? QStringLiteral("Рассчитать цены выбранным (") + count + QLatin1Char(')')
                    : QStringLiteral("Применить к ") + count + QStringLiteral(" и включить автоцену");
}

void PricingPage::rebuildRows()
{
    QList<QVariantMap> shown;
    for (const QVariantMap &row : scopedRows()) {
        const QString id = textOf(row, QStringLiteral("id"));
        const QString mode = textOf(row, QStringLiteral("mode")) == QLatin1String("auto") ? QStringLiteral("авто")
                                                                                          : QStringLiteral("ручная");
        const QString subtitle = QStringLiteral("Закупка ") + som(cents(row, QStringLiteral("purchase_cents"))) + QLatin1Char('\n')
            + som(cents(row, QStringLiteral("old_cents"))) + QStringLiteral(" → ") + som(cents(row, QStringLiteral("new_cents")))
            + QStringLiteral(" · ") + mode;
        shown.append({{QStringLiteral("productId"), id},
                      {QStringLiteral("name"), textOf(row, QStringLiteral("name"))},
                      {QStringLiteral("subtitle"), subtitle},
                      {QStringLiteral("chosen"), m_chosen.contains(id)}});
    }
    // The whole list is replaced on each call, with chosen read from m_chosen, so the checkboxes
    // follow the choice set.
    m_rowModel->replace(shown);
    Q_EMIT changed();
}

void PricingPage::choose(QSet<QString> ids)
{
    m_chosen = std::move(ids);
    // Another choice is another request: a key already sent must not be
    // reused for different products.
    m_clientKey.clear();
    rebuildRows();
}

void PricingPage::showNotice(const QString &text)
{
    m_notice = text;
    m_noticeTimer.start();
    Q_EMIT changed();
}

void PricingPage::fillFields(const QVariantMap &settings)
{
    // The switch is not set here: load reads it from enabled, while save keeps the value the user
    // sent.
    m_markup = decimal(cents(settings, QStringLiteral("markup_bps")), 2);
    m_tax = decimal(cents(settings, QStringLiteral("tax_bps")), 2);
    m_taxName = textOf(settings, QStringLiteral("tax_name"));
}

QCoro::Task<bool> PricingPage::run(std::function<QCoro::Task<void>()> action)
{
    // Hands the action to runAction with the page as its ActionHost and the generic failure
    // message; the returned bool is what runAction reports.
    co_return co_await runAction(this, *this, std::move(action), messages::genericFailure);
}

QCoro::Task<void> PricingPage::load()
{
    const ScreenGuard guard(this);
    auto requested = whileAlive(this, m_api->request(path()));
    const QVariantMap answer = co_await requested;
    if (!guard.alive())
        co_return;
    // An answer without settings still stores an empty map, which makes loaded() true.
    const QVariantMap settings = answer.value(QStringLiteral("settings")).toMap();
    m_settings = settings;
    m_switchOn = switchedOn(settings.value(QStringLiteral("enabled")));
    fillFields(settings);
    Q_EMIT changed();
    // A scoped page with the switch on goes straight to the preview, so the publication flow lands
    // on the product list.
    if (m_scope && m_switchOn)
        co_await preview();
}

QCoro::Task<void> PricingPage::save()
{
    const ScreenGuard guard(this);
    // Rates are sent as the typed text; expected_revision carries the revision of the last
    // settings read, null if none.
    const QVariantMap body{{QStringLiteral("enabled"), m_switchOn},
                           {QStringLiteral("markup_percent"), m_markup},
                           {QStringLiteral("tax_percent"), m_tax},
                           {QStringLiteral("tax_name"), m_taxName},
                           {QStringLiteral("expected_revision"),
                            m_settings ? m_settings->value(QStringLiteral("revision")) : QVariant()}};
    auto requested = whileAlive(this, m_api->request(path(), body));
    const QVariantMap answer = co_await requested;
    if (!guard.alive())
        co_return;
    const QVariantMap settings = answer.value(QStringLiteral("settings")).toMap();
    m_settings = settings;
    fillFields(settings);
    // Prices shown so far were computed from the old rates.
    m_hasPreview = false;
    m_previewRows.clear();
    m_digest.clear();
    // The choice and key go too, but m_autoChoiceDone stays set, so the next preview ticks nothing
    // by itself.
    m_chosen.clear();
    m_clientKey.clear();
    rebuildRows();
    showNotice(QStringLiteral("Настройки сохранены. Существующие цены не изменены."));
}

QCoro::Task<void> PricingPage::preview()
{
    const ScreenGuard guard(this);
    auto requested = whileAlive(this, m_api->request(path() + QStringLiteral("/preview")));
    const QVariantMap answer = co_await requested;
    if (!guard.alive())
        co_return;
    QList<QVariantMap> fresh = rows(answer.value(QStringLiteral("rows")));
    m_previewRows = std::move(fresh);
    m_digest = textOf(answer, QStringLiteral("digest"));
    m_hasPreview = true;
    // Outside the first scoped preview this set stays empty, so each new preview clears the choice
    // and, through choose, the client key.
    QSet<QString> chosen;
    // Products without a price are what the publication dialog sent us for;
    // they are ticked for the user once, not again on every new preview.
    if (m_scope && !m_autoChoiceDone) {
        // Example: scope a, b, c with old_cents 0, 500 and 0 ticks a and c.
        for (const QVariantMap &row : scopedRows()) {
            if (cents(row, QStringLiteral("old_cents")) < 1)
                chosen.insert(textOf(row, QStringLiteral("id")));
        }
        m_autoChoiceDone = true;
    }
    choose(std::move(chosen));
}

QCoro::Task<void> PricingPage::apply()
{
    const ScreenGuard guard(this);
    // A retry after a failure reuses the key, so that an apply whose answer
    // was lost is not done twice.
    if (m_clientKey.isEmpty())
        m_clientKey = makeClientKey(QStringLiteral("pricing-"));
    // Sorted because a set has no stable order; the same choice then produces the same id list on
    // a retry.
    QStringList ids(m_chosen.begin(), m_chosen.end());
    ids.sort();
    const QVariantMap body{{QStringLiteral("client_key"), m_clientKey},
                           {QStringLiteral("preview_digest"), m_digest},
                           {QStringLiteral("product_ids"), ids},
                           {QStringLiteral("convert_to_auto"), true}};
    auto requested = whileAlive(this, m_api->request(path() + QStringLiteral("/apply"), body));
    const QVariantMap answer = co_await requested;
    if (!guard.alive())
        co_return;
    // From the publication dialog a successful apply closes the page with true, leaving the
    // preview state as it is.
    if (m_fromPublication) {
        finish(true);
        co_return;
    }
    showNotice(QStringLiteral("Обновлено товаров: ") + QString::number(answer.value(QStringLiteral("applied")).toLongLong())
               + QStringLiteral(". Показ товаров в каталоге не менялся."));
    // Otherwise the preview is dropped and choose({}) clears the key, so a later apply gets a
    // fresh one.
    m_hasPreview = false;
    m_previewRows.clear();
    m_digest.clear();
    choose({});
}

void PricingPage::retryLoad()
{
    std::function<QCoro::Task<void>()> action = [this]() { return load(); };
    run(std::move(action));
}

void PricingPage::saveAndPreview()
{
    if (!m_switchOn || !loaded())
        return;
    // Save and preview run as one action; the editing state ends only if both finished with the
    // page still alive.
    std::function<QCoro::Task<void>()> action = [this]() -> QCoro::Task<void> {
        const ScreenGuard guard(this);
        co_await save();
        if (!guard.alive())
            co_return;
        co_await preview();
        if (!guard.alive())
            co_return;
        m_ratesEditing = false;
        Q_EMIT changed();
    };
    run(std::move(action));
}

void PricingPage::saveOnly()
{
    // Unlike saveAndPreview this does not need the switch on, so a switched-off setting can be
    // saved.
    if (!loaded())
        return;
    std::function<QCoro::Task<void>()> action = [this]() { return save(); };
    run(std::move(action));
}

void PricingPage::previewSaved()
{
    // Prices computed from rates other than the ones on screen would mislead.
    if (!loaded() || dirty())
        return;
    std::function<QCoro::Task<void>()> action = [this]() { return preview(); };
    run(std::move(action));
}

void PricingPage::editRates()
{
    if (m_busy)
        return;
    // On a scoped page this brings the form back in place of the summary until saveAndPreview
    // ends.
    m_ratesEditing = true;
    Q_EMIT changed();
}

void PricingPage::chooseAll(bool onlyWithoutPrice)
{
    if (m_busy || !m_hasPreview)
        return;
    QSet<QString> ids;
    for (const QVariantMap &row : scopedRows()) {
        // With onlyWithoutPrice, only rows whose old_cents is 0 or less are taken.
        if (!onlyWithoutPrice || cents(row, QStringLiteral("old_cents")) <= 0)
            ids.insert(textOf(row, QStringLiteral("id")));
    }
    choose(std::move(ids));
}

void PricingPage::clearChoice()
{
    if (m_busy)
        return;
    choose({});
}

void PricingPage::toggle(const QString &id)
{
    if (m_busy)
        return;
    // Ids outside the shown rows are ignored, so QML cannot tick a product that is not listed.
    bool listed = false;
    for (const QVariantMap &row : scopedRows())
        listed = listed || textOf(row, QStringLiteral("id")) == id;
    if (!listed)
        return;
    QSet<QString> ids = m_chosen;
    // remove reports whether the id was there; if not, it is added, so one call flips the tick.
    if (!ids.remove(id))
        ids.insert(id);
    choose(std::move(ids));
}

void PricingPage::confirmApply()
{
    // Starts the coroutine without awaiting it; the question and the apply continue on their own.
    runConfirmApply();
}

QCoro::Task<void> PricingPage::runConfirmApply()
{
    if (!canApply() || m_asksManual)
        co_return;
    const ScreenGuard guard(this);
    QStringList lines;
    // Only ticked manual rows with a price above 0 are listed, since only those lose a price the
    // user set.
    for (const QVariantMap &row : scopedRows()) {
        if (!m_chosen.contains(textOf(row, QStringLiteral("id"))) || textOf(row, QStringLiteral("mode")) != QLatin1String("manual")
            || cents(row, QStringLiteral("old_cents")) <= 0)
            continue;
        lines.append(textOf(row, QStringLiteral("name")) + QStringLiteral(": ") + som(cents(row, QStringLiteral("old_cents")))
                     + QStringLiteral(" → ") + som(cents(row, QStringLiteral("new_cents"))));
    }
    if (!lines.isEmpty()) {
        m_manualText = QStringLiteral("У ") + QString::number(lines.size())
            + QStringLiteral(" выбранных товаров уже есть ручная цена. Будут применены показанные цены и режим «Авто».");
        m_manualLines = lines;
        m_manualGoOn = false;
        m_asksManual = true;
        Q_EMIT changed();
        auto answered = signalOrGone(this, &PricingPage::manualAnswered);
        const bool came = co_await answered;
        // Applies only when the wait returned true, the page is alive and the user chose to
        // replace.
        if (!came || !guard.alive() || !m_manualGoOn)
            co_return;
    }
    std::function<QCoro::Task<void>()> action = [this]() { return apply(); };
    co_await run(std::move(action));
}

void PricingPage::answerManual(bool goOn)
{
    if (!m_asksManual)
        return;
    // The flags are set before manualAnswered is emitted, since the waiting coroutine reads
    // m_manualGoOn when it resumes.
    m_asksManual = false;
    m_manualGoOn = goOn;
    Q_EMIT changed();
    Q_EMIT manualAnswered();
}

void PricingPage::finish(bool result)
{
    // Only the first call counts, so a close after an applied publication cannot turn the result
    // back to false.
    if (m_done)
        return;
    m_done = true;
    m_result = result;
    Q_EMIT finished();
}

QCoro::Task<bool> openPricingPage(OrderApi *api, QVariantMap object, std::optional<QStringList> scope,
                                  bool fromPublication, PricingPage::Options options)
{
    Navigation *navigation = options.navigation ? options.navigation : Navigation::instance();
    options.navigation = navigation;
    auto *page = new PricingPage(api, std::move(object), std::move(scope), fromPublication, options);
    const QPointer<PricingPage> alive(page);
    navigation->pushOwned(page, Navigation::Kind::Page);
    // Closed from outside (the window going away): ends without a result.
    QObject::connect(navigation, &Navigation::closed, page, [page](QObject *state) {
        if (state == page)
            page->requestClose();
    });
    page->start();
    auto finished = signalOrGone(page, &PricingPage::finished);
    co_await finished;
    bool applied = false;
    // The result is read and the page closed only if it still exists; otherwise the answer is
    // false.
    if (alive) {
        applied = page->result();
        navigation->close(page);
    }
    co_return applied;
}

}
