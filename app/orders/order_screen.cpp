/*
 * Drives the order-description screen: the text field with its code-point counter, the sample
 * chips, and one extraction call to the order API whose outcome replaces whatever result or error
 * was shown. _extract validates the trimmed text, marks the screen running and starts the tick
 * timer that counts m_elapsed for the button label, then awaits the call and stores either the
 * extraction or a failure message. The result-panel getters all read m_extraction and return empty
 * values while it is unset, and parameterLabel and parameterText turn raw values into display
 * text.
 */
#include "order_screen.h"

#include "core/coroutine_lifetime.h"
#include "core/screen_guard.h"

#include <QHash>

#include <cmath>

namespace kovra {

namespace {

// Shown both for empty text and for text over kMaxCodePoints, judged after trimming.
const QString kValidation = QStringLiteral("Опишите заявку: от 1 до 1000 символов.");
const QString kFailure = QStringLiteral("Не удалось разобрать заявку. Попробуйте ещё раз.");
const QString kUnknown = QStringLiteral("Не указано");

struct Example
{
    QString label;
    QString text;
};

const QList<Example> &examples()
{
    // Static, so the list is built once; a chip's position in exampleLabels is the same index
    // _example looks up here.
    static const QList<Example> all{
        {QStringLiteral("5 втулок"), QStringLiteral("Требуются токарные работы в Бишкеке, 5 втулок из алюминия")},
        {QStringLiteral("Лазерная резка"),
         QStringLiteral("Нужна лазерная резка стали толщиной 3 мм, 20 деталей, Бишкек, к пятнице")}};
    return all;
}

qsizetype codePoints(const QString &text)
{
    // Counts Unicode code points rather than UTF-16 units, so a character outside the basic plane,
    // such as an emoji, counts as one toward the limit although it takes two QChars.
    return text.toUcs4().size();
}

// A whole number without a fraction (3.0 is "3"), any other as it is (2.5).
QString numberText(const QVariant &value)
{
    if (value.typeId() == QMetaType::Double) {
        const double number = value.toDouble();
        // The 1e15 bound keeps the cast to qint64 exact and far from overflow; larger, infinite or
        // NaN values fall through to the 'g' form with 15 significant digits.
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 1e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', 15);
    }
    // Non-double values, such as an integer or a string from the service, are written as QVariant
    // converts them.
    return value.toString();
}

}

OrderScreen::OrderScreen(OrderApi *api, Options options, QObject *parent) : QObject(parent), m_api(api)
{
    m_tick.setInterval(options.tick);
    // Each timeout adds one to m_elapsed; only _extract resets the count and starts and stops the
    // timer, so the count is in ticks of options.tick, seconds with the default.
    connect(&m_tick, &QTimer::timeout, this, [this] {
        ++m_elapsed;
        Q_EMIT changed();
    });
}

OrderScreen::~OrderScreen()
{
    m_tick.stop();
}

void OrderScreen::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
    // A stale result or error is dropped only when one is shown, so ordinary typing into an empty
    // panel emits textChanged alone.
    if (m_extraction || !m_error.isEmpty()) {
        m_extraction.reset();
        m_error.clear();
        Q_EMIT changed();
    }
}

QString OrderScreen::counter() const
{
    // For example "12 / 1000"; the count is of the untrimmed text.
    return QString::number(codePoints(m_text)) + QStringLiteral(" / ") + QString::number(kMaxCodePoints);
}

bool OrderScreen::overLimit() const
{
    // Uses the text as typed, while _extract checks the trimmed text, so 1000 code points followed
    // by spaces show as over the limit yet still pass validation.
    return codePoints(m_text) > kMaxCodePoints;
}

QString OrderScreen::buttonText() const
{
    return m_running ? QStringLiteral("Разбираем заявку… ") + QString::number(m_elapsed) + QStringLiteral(" с")
                     : QStringLiteral("Разобрать заявку");
}

QStringList OrderScreen::exampleLabels() const
{
    QStringList labels;
    for (const Example &example : examples())
        labels << example.label;
    return labels;
}

QString OrderScreen::emptyTitle() const
{
    return m_running ? QStringLiteral("Уточняем детали вашей заявки") : QStringLiteral("Параметры появятся здесь");
}

QString OrderScreen::marker() const
{
    if (!m_extraction)
        return {};
    if (m_extraction->isOffer())
        return QStringLiteral("Предложение услуги");
    return m_extraction->readyForMatching ? QStringLiteral("Параметры собраны") : QStringLiteral("Нужны уточнения");
}

QString OrderScreen::parameterLabel(const QString &key)
{
    static const QHash<QString, QString> labels{{QStringLiteral("service"), QStringLiteral("Работа")},
                                                {QStringLiteral("material"), QStringLiteral("Материал")},
                                                {QStringLiteral("thickness_mm"), QStringLiteral("Толщина")},
                                                {QStringLiteral("quantity"), QStringLiteral("Количество")},
                                                {QStringLiteral("city"), QStringLiteral("Город")},
                                                {QStringLiteral("deadline"), QStringLiteral("Срок")}};
    return labels.value(key);
}

QString OrderScreen::parameterText(const QString &key, const QVariant &value)
{
    // Covers both an absent key, which gives an invalid QVariant, and an explicit null.
    if (!value.isValid() || value.isNull())
        return kUnknown;
    if (key == QLatin1String("service")) {
        static const QHash<QString, QString> services{{QStringLiteral("laser_cutting"), QStringLiteral("Лазерная резка")},
                                                      {QStringLiteral("turning"), QStringLiteral("Токарные работы")},
                                                      {QStringLiteral("welding"), QStringLiteral("Сварка")}};
        const QString service = value.toString();
        // An unknown service code is shown as the code itself.
        return services.value(service, service);
    }
    if (key == QLatin1String("thickness_mm"))
        return numberText(value) + QStringLiteral(" мм");
    if (key == QLatin1String("quantity"))
        return numberText(value) + QStringLiteral(" шт.");
    return value.toString();
}

QVariantList OrderScreen::parameters() const
{
    QVariantList rows;
    if (!m_extraction)
        return rows;
    // One row per key in OrderExtraction::keys() order, including keys the service left out; those
    // carry "known" false and the "Не указано" text.
    for (const QString &key : OrderExtraction::keys()) {
        const QVariant value = m_extraction->values.value(key);
        rows.append(QVariantMap{{QStringLiteral("key"), key},
                                {QStringLiteral("label"), parameterLabel(key)},
                                {QStringLiteral("value"), parameterText(key, value)},
                                {QStringLiteral("known"), value.isValid() && !value.isNull()}});
    }
    return rows;
}

QString OrderScreen::dimensions() const
{
    return m_extraction ? m_extraction->dimensions.join(QStringLiteral("; ")) : QString();
}

QString OrderScreen::ranges() const
{
    return m_extraction ? m_extraction->ranges.join(QStringLiteral("; ")) : QString();
}

QStringList OrderScreen::questions() const
{
    return m_extraction ? m_extraction->questions : QStringList();
}

void OrderScreen::_example(int index)
{
    // Ignored while an extraction runs, and for an index outside the sample list.
    if (m_running || index < 0 || index >= examples().size())
        return;
    // Writes m_text directly instead of through setText, so textChanged is emitted even when the
    // sample was already the text.
    m_text = examples().at(index).text;
    m_extraction.reset();
    m_error.clear();
    Q_EMIT textChanged();
    Q_EMIT changed();
    Q_EMIT focusRequested();
}

QCoro::Task<void> OrderScreen::_extract()
{
    // A second press while a call is in flight does nothing.
    if (m_running)
        co_return;
    const QString text = m_text.trimmed();
    const qsizetype length = codePoints(text);
    if (length == 0 || length > kMaxCodePoints) {
        m_error = kValidation;
        Q_EMIT changed();
        co_return;
    }
    // Emitted before m_running is set, so the view can take the keyboard away from the field as
    // the request starts.
    Q_EMIT focusReleased();
    m_running = true;
    m_extraction.reset();
    m_error.clear();
    m_elapsed = 0;
    m_tick.start();
    Q_EMIT changed();

    const ScreenGuard guard(this);
    std::optional<OrderExtraction> result;
    QString failure;
    try {
        // Released the moment the screen goes away; the call ends by itself.
        auto call = whileAlive(this, m_api->extract(text));
        result = co_await call;
    } catch (const OperationCancelled &) {
        // A cancellation returns at once without updating any member.
        co_return;
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = kFailure;
    }
    // When guard.alive() is false the coroutine ends here, before touching the timer or any other
    // member.
    if (!guard.alive())
        co_return;
    m_tick.stop();
    m_running = false;
    // Exactly one of result and failure is set here: the try either assigned a result or one of
    // the handlers filled failure.
    if (result)
        m_extraction = std::move(result);
    else
        m_error = failure;
    Q_EMIT changed();
}

}
