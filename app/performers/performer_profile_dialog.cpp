/*
 * Holds the editable state of a performer profile form and turns it into a request body. The
 * constructor fills the fields from the given profile or from defaults. Each setter ignores input
 * while a save is in flight, and emits changed only when a value really changes. save() checks the
 * form through body(), then awaits the page's save action. On success it ends the dialog with
 * finish(true); on failure it keeps the form open with the message. openPerformerProfile pushes
 * the dialog onto the navigation stack and waits for its single finished signal.
 */
#include "performer_profile_dialog.h"

#include "performer_labels.h"

#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"
#include "core/navigation.h"
#include "core/order_api_exception.h"

#include <QPointer>

namespace kovra {

namespace {

// A new profile starts with 3000 m, which the field shows as "3".
constexpr int kDefaultRadiusM = 3000;
constexpr int kMinRadiusKm = 1;
constexpr int kMaxRadiusKm = 50;
const QString kRadiusMessage = QStringLiteral("Радиус работы: от 1 до 50 км.");

}

PerformerProfileDialog::PerformerProfileDialog(std::optional<QVariantMap> profile, SaveAction save, QObject *parent)
    : QObject(parent), m_profile(std::move(profile)), m_save(std::move(save))
{
    using namespace performers;
    // For a new profile this is an empty map, so every text() read below comes from an empty
    // record.
    const QVariantMap record = m_profile.value_or(QVariantMap());
    m_name = text(record, QStringLiteral("name"));
    m_description = text(record, QStringLiteral("description"));
    // A new profile starts with only the courier profession chosen; an existing one keeps exactly
    // its stored list.
    m_professions = m_profile ? record.value(QStringLiteral("professions")).toStringList()
                              : QStringList{QStringLiteral("courier")};
    // indexOf gives -1 for a district that is empty or not in the list, and the clamp turns that
    // into the first district.
    m_district = std::max(0, int(districts().indexOf(text(record, QStringLiteral("district")))));
    const int radius = m_profile ? record.value(QStringLiteral("radius_m")).toInt() : kDefaultRadiusM;
    // Integer division drops the remainder, so a stored 2500 m shows as "2"; the shown text is
    // also kept in m_prefilledRadius so body() can tell whether the field was touched.
    m_radiusText = QString::number(radius / 1000);
    m_prefilledRadius = m_radiusText;
    const QString transport = m_profile ? text(record, QStringLiteral("transport")) : QStringLiteral("walk");
    // If the stored transport is not in the vocabulary, m_transport keeps its default of 0, the
    // first entry.
    for (qsizetype i = 0; i < transports().size(); ++i) {
        if (transports()[i].first == transport)
            m_transport = int(i);
    }
    m_published = flag(record, QStringLiteral("published"));
}

// The one place a user edit is announced, after the new value is stored.
void PerformerProfileDialog::edit()
{
    Q_EMIT changed();
}

void PerformerProfileDialog::setName(const QString &name)
{
    // While saving, every input is frozen; an equal value emits nothing.
    if (m_saving || name == m_name)
        return;
    m_name = name;
    edit();
}

void PerformerProfileDialog::setDescription(const QString &description)
{
    if (m_saving || description == m_description)
        return;
    m_description = description;
    edit();
}

QVariantList PerformerProfileDialog::professionChips() const
{
    QVariantList chips;
    for (const auto &[key, label] : performers::professions()) {
        chips.append(QVariantMap{{QStringLiteral("key"), key},
                                 {QStringLiteral("label"), label},
                                 {QStringLiteral("selected"), m_professions.contains(key)}});
    }
    return chips;
}

QStringList PerformerProfileDialog::districtLabels() const
{
    return performers::districts();
}

void PerformerProfileDialog::setDistrictIndex(int index)
{
    // Out-of-range indexes are dropped, so body() can always use at() with m_district.
    if (m_saving || index < 0 || index >= performers::districts().size() || index == m_district)
        return;
    m_district = index;
    edit();
}

void PerformerProfileDialog::setRadiusText(const QString &text)
{
    if (m_saving || text == m_radiusText)
        return;
    m_radiusText = text;
    edit();
}

QStringList PerformerProfileDialog::transportLabels() const
{
    QStringList labels;
    for (const auto &transport : performers::transports())
        labels.append(transport.second);
    return labels;
}

void PerformerProfileDialog::setTransportIndex(int index)
{
    if (m_saving || index < 0 || index >= performers::transports().size() || index == m_transport)
        return;
    m_transport = index;
    edit();
}

void PerformerProfileDialog::setPublished(bool published)
{
    if (m_saving || published == m_published)
        return;
    m_published = published;
    edit();
}

// Any key toggles, even one outside the vocabulary; body() later keeps only known keys.
void PerformerProfileDialog::toggleProfession(const QString &key)
{
    if (m_saving)
        return;
    if (m_professions.contains(key))
        m_professions.removeAll(key);
    else
        m_professions.append(key);
    edit();
}

std::optional<QVariantMap> PerformerProfileDialog::body()
{
    qint64 radius = 0;
    // The text is trimmed first, so " 3 " still counts as untouched. Example: stored 2500, field
    // left at "2", so 2500 is posted rather than 2000.
    if (m_profile && m_radiusText.trimmed() == m_prefilledRadius) {
        // The field shows whole kilometres; an untouched field keeps the
        // stored radius instead of rounding it down.
        radius = m_profile->value(QStringLiteral("radius_m")).toLongLong();
    } else {
        bool ok = false;
        const int km = m_radiusText.trimmed().toInt(&ok);
        // An empty field, "3.5", "0" or "51" all fail here and set kRadiusMessage.
        if (!ok || km < kMinRadiusKm || km > kMaxRadiusKm) {
            m_error = kRadiusMessage;
            Q_EMIT changed();
            return std::nullopt;
        }
        // For example, "7" becomes 7000 metres.
        radius = qint64(km) * 1000;
    }
    // The chosen professions go out in vocabulary order, not in click order.
    QStringList professions;
    for (const auto &profession : performers::professions()) {
        if (m_professions.contains(profession.first))
            professions.append(profession.first);
    }
    QVariantMap body{{QStringLiteral("name"), m_name},
                     {QStringLiteral("description"), m_description},
                     {QStringLiteral("professions"), professions},
                     {QStringLiteral("district"), performers::districts().at(m_district)},
                     {QStringLiteral("radius_m"), radius},
                     {QStringLiteral("transport"), performers::transports().at(m_transport).first},
                     {QStringLiteral("published"), m_published}};
    // Only an existing profile sends its revision back; a new one has none.
    if (m_profile)
        body.insert(QStringLiteral("revision"), m_profile->value(QStringLiteral("revision")));
    return body;
}

void PerformerProfileDialog::save()
{
    // Starts the save without waiting for it; its progress shows through saving and error.
    runSave();
}

QCoro::Task<void> PerformerProfileDialog::runSave()
{
    // A second click while a save is running, or after the dialog has ended, does nothing.
    if (m_saving || m_done)
        co_return;
    // The old message is cleared before checking, so only a fresh radius error or save failure is
    // shown.
    m_error.clear();
    const std::optional<QVariantMap> request = body();
    if (!request)
        co_return;
    m_saving = true;
    Q_EMIT changed();
    // Lets the code check, after the await, whether the dialog was deleted in the meantime.
    const QPointer<PerformerProfileDialog> self(this);
    std::optional<QString> failure;
    try {
        // The save action and the body are captured by value, so the call does not read members
        // once it has started.
        std::function<QCoro::Task<void>()> start = [save = m_save, body = *request]() { return save(body); };
        auto saved = whileAlive<void>(this, std::move(start));
        co_await saved;
    } catch (const OperationCancelled &) {
        co_return;
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = messages::genericFailure;
    }
    if (!self)
        co_return;
    m_saving = false;
    // On failure the form stays open with its input, and the message is shown in error.
    if (failure) {
        m_error = *failure;
        Q_EMIT changed();
        co_return;
    }
    Q_EMIT changed();
    finish(true);
}

void PerformerProfileDialog::cancel()
{
    // Cancel is ignored while a save is in flight.
    if (!m_saving)
        finish(false);
}

void PerformerProfileDialog::finish(bool saved)
{
    // The first call wins: finished is emitted at most once.
    if (m_done)
        return;
    m_done = true;
    Q_EMIT finished(saved);
}

QCoro::Task<bool> openPerformerProfile(std::optional<QVariantMap> profile, PerformerProfileDialog::SaveAction save,
                                       Navigation *navigation)
{
    auto *dialog = new PerformerProfileDialog(std::move(profile), std::move(save));
    const QPointer<PerformerProfileDialog> guard(dialog);
    navigation->push(dialog, Navigation::Kind::Dialog);
    // Closing the dialog from the navigation stack, for example with back, counts as not saved.
    QObject::connect(navigation, &Navigation::closed, dialog, [dialog](QObject *state) {
        if (state == dialog)
            dialog->finish(false);
    });
    bool saved = false;
    QObject::connect(dialog, &PerformerProfileDialog::finished, dialog, [&saved](bool ok) { saved = ok; });
    // Resolves on the finished signal; by its name, it also resolves when the dialog is gone, and
    // then saved stays false.
    auto finished = signalOrGone(dialog, &PerformerProfileDialog::finished);
    co_await finished;
    // Only a dialog that still exists is closed and then deleted later.
    if (guard) {
        navigation->close(dialog);
        dialog->deleteLater();
    }
    co_return saved;
}

}
