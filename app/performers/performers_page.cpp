/*
 * Runs the performers screen: the profile, the courier's working mode, nearby offers, own jobs and
 * the performer catalogue. refreshVisibleData fetches the four reads and fills three record list
 * models with copies that carry display fields. Most user actions go through run(), which skips
 * while busy and refreshes after the action. The profile dialog, job pages and the compose form
 * are pushed on the same navigation stack, and the lists refresh when a job page or the form
 * closes. A CourierLocation tracker reports working state. Leaving while it works first asks, then
 * stops it before closing.
 */
#include "performers_page.h"

#include "app_visibility.h"
#include "courier_compose.h"
#include "courier_job_page.h"
#include "performer_labels.h"
#include "performer_profile_dialog.h"

#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"
#include "core/navigation.h"
#include "core/screen_guard.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace kovra {

using performers::flag;
using performers::records;
using performers::text;

namespace {

// Display texts of the rows, made here so that the view only shows them.
QList<QVariantMap> shapeOffers(const QList<QVariantMap> &offers)
{
    // Each offer is a copy; the added keys begin with an underscore, and the service fields stay
    // as they were.
    QList<QVariantMap> shaped;
    for (QVariantMap offer : offers) {
        offer.insert(QStringLiteral("_route"), text(offer, QStringLiteral("pickup_district")) + QStringLiteral(" → ")
                                                   + text(offer, QStringLiteral("dropoff_district")));
        offer.insert(QStringLiteral("_distance"),
                     QStringLiteral("По прямой примерно %1 м. Адреса после принятия.")
                         .arg(offer.value(QStringLiteral("approx_distance_m")).toLongLong()));
        shaped.append(offer);
    }
    return shaped;
}

QList<QVariantMap> shapeJobs(const QList<QVariantMap> &jobs)
{
    QList<QVariantMap> shaped;
    for (QVariantMap job : jobs) {
        job.insert(QStringLiteral("_route"), text(job, QStringLiteral("pickup_district")) + QStringLiteral(" → ")
                                                 + text(job, QStringLiteral("dropoff_district")));
        job.insert(QStringLiteral("_status"), performers::statusLabel(text(job, QStringLiteral("status"))));
        // _created copies is_creator, so the view can mark jobs this user created.
        job.insert(QStringLiteral("_created"), flag(job, QStringLiteral("is_creator")));
        shaped.append(job);
    }
    return shaped;
}

// _row is the card's position in the filtered list, and the performers model uses it as its key.
QVariantMap shapePerformer(QVariantMap card, int row)
{
    QStringList labels;
    for (const QString &key : card.value(QStringLiteral("professions")).toStringList())
        labels.append(performers::professionLabel(key));
    // Busy takes priority over available; a card with neither is shown as not accepting.
    QString state = QStringLiteral("Сейчас не принимает");
    if (flag(card, QStringLiteral("busy")))
        state = QStringLiteral("Занят доставкой");
    else if (flag(card, QStringLiteral("available")))
        state = QStringLiteral("Свежий GPS, принимает заказы");
    card.insert(QStringLiteral("_row"), row);
    // Three lines: the profession labels, then the district and state, then the description.
    card.insert(QStringLiteral("_details"), labels.join(QStringLiteral(" · ")) + QLatin1Char('\n')
                                                + text(card, QStringLiteral("district")) + QStringLiteral(" · ")
                                                + state + QLatin1Char('\n') + text(card, QStringLiteral("description")));
    return card;
}

void openDesktopLocationSettings()
{
    // Only when gnome-control-center is on the PATH; otherwise nothing happens.
    const QString settings = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
    if (!settings.isEmpty())
        QProcess::startDetached(settings, {QStringLiteral("location")});
}

}

// Offers and jobs are keyed by id, performers by _row.
PerformersPage::PerformersPage(OrderApi *api, Options options, QObject *parent)
    : QObject(parent),
      m_api(api),
      m_options(std::move(options)),
      m_offers(new RecordListModel({QStringLiteral("id"), QStringLiteral("_route"), QStringLiteral("_distance")},
                                   QStringLiteral("id"), this)),
      m_jobs(new RecordListModel({QStringLiteral("id"), QStringLiteral("_route"), QStringLiteral("_status"),
                                  QStringLiteral("_created")},
                                 QStringLiteral("id"), this)),
      m_performers(new RecordListModel({QStringLiteral("name"), QStringLiteral("_details")}, QStringLiteral("_row"),
                                       this))
{
    if (!m_options.navigation)
        m_options.navigation = Navigation::instance();
    if (!m_options.visibility)
        m_options.visibility = AppVisibility::system();
    AutoRefresh::Options refresh;
    refresh.period = m_options.refreshPeriod;
    refresh.navigation = m_options.navigation;
    refresh.lifecycle = m_options.lifecycle;
    // Every period, AutoRefresh runs the same four reads as a manual refresh.
    m_autoRefresh = std::make_unique<AutoRefresh>(this, [this] { return refreshVisibleData(); }, AutoRefresh::Enabled(),
                                                  refresh);
    m_location = std::make_unique<CourierLocation>(api, m_options.location);
    // Tracker changes are passed on as the page's changed, so working and locationStatus are read
    // again.
    connect(m_location.get(), &CourierLocation::changed, this, &PerformersPage::changed);
    // Hidden or suspended: this desktop client never reports in the background.
    connect(m_options.visibility, &AppVisibility::hidden, this, [this] {
        if (m_location->working())
            m_location->stop();
    });
}

PerformersPage::~PerformersPage()
{
    // The visibility and tracker signals are cut before the tracker is disposed, so they no longer
    // reach a page that is being destroyed.
    disconnect(m_options.visibility, nullptr, this, nullptr);
    disconnect(m_location.get(), nullptr, this, nullptr);
    m_location->dispose();
    m_autoRefresh->stop();
}

PerformersPage *PerformersPage::present(OrderApi *api, Options options, QObject *parent)
{
    // The navigation is resolved once, so the page, its close connection and the push all use the
    // same stack.
    Navigation *navigation = options.navigation ? options.navigation : Navigation::instance();
    options.navigation = navigation;
    auto *page = new PerformersPage(api, std::move(options), parent);
    QObject::connect(page, &PerformersPage::closeRequested, navigation, [navigation, page] { navigation->close(page); });
    navigation->pushOwned(page, Navigation::Kind::Page);
    page->start();
    return page;
}

void PerformersPage::start()
{
    // Repeated calls are ignored, so the timer and first read start only once.
    if (m_started)
        return;
    m_started = true;
    m_autoRefresh->start();
    firstRefresh();
}

void PerformersPage::setBusy(bool busy)
{
    if (m_busy != busy) {
        m_busy = busy;
        Q_EMIT changed();
    }
}

void PerformersPage::setError(const QString &error)
{
    if (m_error != error) {
        m_error = error;
        Q_EMIT changed();
    }
}

QString PerformersPage::profileName() const
{
    return m_profile ? text(*m_profile, QStringLiteral("name")) : QString();
}

bool PerformersPage::isCourier() const
{
    // False without a profile; true only when the stored professions include "courier".
    return m_profile && m_profile->value(QStringLiteral("professions")).toStringList().contains(QStringLiteral("courier"));
}

QString PerformersPage::profileButtonText() const
{
    return m_profile ? QStringLiteral("Мой профиль") : QStringLiteral("Стать исполнителем");
}

void PerformersPage::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    showPerformers();
    Q_EMIT changed();
}

void PerformersPage::chooseProfession(const QString &key)
{
    // An empty key is the "Все" chip: no profession filter.
    m_profession = key;
    showPerformers();
    Q_EMIT changed();
}

QVariantList PerformersPage::filterChips() const
{
    QVariantList chips{QVariantMap{{QStringLiteral("key"), QString()},
                                   {QStringLiteral("label"), QStringLiteral("Все")},
                                   {QStringLiteral("selected"), m_profession.isEmpty()}}};
    for (const auto &[key, label] : performers::professions()) {
        chips.append(QVariantMap{{QStringLiteral("key"), key},
                                 {QStringLiteral("label"), label},
                                 {QStringLiteral("selected"), m_profession == key}});
    }
    return chips;
}

// The profession chips and the search field narrow the catalogue here, on
// the list the service gave.
void PerformersPage::showPerformers()
{
    // The search ignores case and surrounding spaces; an empty query keeps every card that passes
    // the profession chip.
    const QString needle = m_query.trimmed().toCaseFolded();
    QList<QVariantMap> shown;
    int row = 0;
    for (const QVariantMap &card : std::as_const(m_allPerformers)) {
        const QStringList keys = card.value(QStringLiteral("professions")).toStringList();
        if (!m_profession.isEmpty() && !keys.contains(m_profession))
            continue;
        // The row number is taken before the search check, so shown rows may skip numbers but stay
        // unique.
        QVariantMap shaped = shapePerformer(card, row++);
        // The search covers the name and the whole details text, so profession labels, district,
        // state and description all match.
        const QString haystack = (text(card, QStringLiteral("name")) + QLatin1Char(' ')
                                  + text(shaped, QStringLiteral("_details")))
                                     .toCaseFolded();
        if (!needle.isEmpty() && !haystack.contains(needle))
            continue;
        shown.append(shaped);
    }
    m_performers->replace(shown);
}

QCoro::Task<bool> PerformersPage::run(std::function<QCoro::Task<void>()> action)
{
    // Returns false at once while another action runs; nothing is queued.
    if (m_busy)
        co_return false;
    std::function<QCoro::Task<void>()> thenRefresh = [this, action]() -> QCoro::Task<void> {
        const ScreenGuard guard(this);
        auto acted = whileAlive<void>(this, std::function<QCoro::Task<void>()>(action));
        co_await acted;
        // If the page went away during the action, the refresh is skipped.
        if (!guard.alive())
            co_return;
        // Every successful action is followed by a full refresh of the four reads.
        co_await refreshVisibleData();
    };
    // The wrapped action goes to runAction with this page as host and the generic message as
    // fallback; its result is what run returns.
    co_return co_await runAction(this, *this, std::move(thenRefresh), messages::genericFailure);
}

QCoro::Task<void> PerformersPage::refreshVisibleData()
{
    const ScreenGuard guard(this);
    // All four at once; any failure fails the whole refresh.
    QCoro::Task<QVariantMap> me = m_api->request(QStringLiteral("performers/me"));
    QCoro::Task<QVariantMap> search = m_api->request(QStringLiteral("performers/search"));
    QCoro::Task<QVariantMap> jobs = m_api->request(QStringLiteral("performers/jobs"));
    QCoro::Task<QVariantMap> offers = m_api->request(QStringLiteral("performers/offers"));
    auto meCall = whileAlive(this, std::move(me));
    const QVariantMap meAnswer = co_await meCall;
    if (!guard.alive())
        co_return;
    auto searchCall = whileAlive(this, std::move(search));
    const QVariantMap searchAnswer = co_await searchCall;
    if (!guard.alive())
        co_return;
    auto jobsCall = whileAlive(this, std::move(jobs));
    const QVariantMap jobsAnswer = co_await jobsCall;
    if (!guard.alive())
        co_return;
    auto offersCall = whileAlive(this, std::move(offers));
    const QVariantMap offersAnswer = co_await offersCall;
    if (!guard.alive())
        co_return;

    const QList<QVariantMap> jobList = records(jobsAnswer.value(QStringLiteral("jobs")));
    bool active = false;
    // The tracker is told there is an active job if any listed job is an active delivery.
    for (const QVariantMap &job : jobList)
        active = active || performers::isActiveDelivery(job);
    m_location->setActiveJob(active);

    const QVariant profile = meAnswer.value(QStringLiteral("profile"));
    // Anything other than a map, such as null, means there is no profile yet, and the button then
    // offers "Стать исполнителем".
    m_profile = profile.typeId() == QMetaType::QVariantMap ? std::optional(profile.toMap()) : std::nullopt;
    m_allPerformers = records(searchAnswer.value(QStringLiteral("profiles")));
    showPerformers();
    m_jobs->replace(shapeJobs(jobList));
    m_offers->replace(shapeOffers(records(offersAnswer.value(QStringLiteral("offers")))));
    // The error is cleared directly, so a successful refresh emits one changed for all updates.
    m_error.clear();
    Q_EMIT changed();
}

QCoro::Task<void> PerformersPage::firstRefresh()
{
    const ScreenGuard guard(this);
    std::optional<QString> failure;
    try {
        co_await refreshVisibleData();
    } catch (const OperationCancelled &) {
        co_return;
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = messages::genericFailure;
    }
    // Only the first read reports its failure on the page; a cancelled or orphaned read stays
    // silent.
    if (guard.alive() && failure)
        setError(*failure);
}

QCoro::Task<void> PerformersPage::saveProfile(QVariantMap body)
{
    const ScreenGuard guard(this);
    // Tracking is stopped before the profile is posted; a failure in either step goes back to the
    // dialog.
    auto stopped = whileAlive(this, m_location->stop());
    co_await stopped;
    if (!guard.alive())
        co_return;
    auto call = whileAlive(this, m_api->request(QStringLiteral("performers/me"), body));
    co_await call;
}

void PerformersPage::editProfile()
{
    runEditProfile();
}

QCoro::Task<void> PerformersPage::runEditProfile()
{
    // While an action runs, the profile button does nothing.
    if (m_busy)
        co_return;
    const ScreenGuard guard(this);
    // The dialog saves through the page; its failures stay in the dialog
    // with what the user typed.
    PerformerProfileDialog::SaveAction save = [this, guard](QVariantMap body) -> QCoro::Task<void> {
        if (!guard.alive())
            throw OperationCancelled();
        co_await saveProfile(std::move(body));
    };
    auto asked = whileAlive(this, openPerformerProfile(m_profile, std::move(save), m_options.navigation));
    const bool saved = co_await asked;
    // A dialog closed without saving changes nothing on the page.
    if (!guard.alive() || !saved)
        co_return;
    // An empty action run only for the refresh that run() does afterwards, with its busy state and
    // errors.
    std::function<QCoro::Task<void>()> nothing = []() -> QCoro::Task<void> { co_return; };
    co_await run(std::move(nothing));
}

void PerformersPage::accept(const QString &jobId)
{
    runAccept(jobId);
}

QCoro::Task<void> PerformersPage::runAccept(QString jobId)
{
    const ScreenGuard guard(this);
    // Shared so the answer survives the copies of the lambda that run() makes, and so it can be
    // read after the await.
    auto accepted = std::make_shared<std::optional<QVariantMap>>();
    std::function<QCoro::Task<void>()> action = [this, jobId, accepted]() -> QCoro::Task<void> {
        auto call = whileAlive(this, m_api->request(QStringLiteral("performers/jobs/") + jobId + QStringLiteral("/accept"),
                                                    QVariantMap()));
        const QVariantMap answer = co_await call;
        *accepted = answer.value(QStringLiteral("job")).toMap();
    };
    co_await run(std::move(action));
    // The job page opens only when the accept call answered with a non-empty job; it stays empty
    // if run skipped because the page was busy.
    if (guard.alive() && *accepted && !(*accepted)->isEmpty())
        openJobRecord(**accepted);
}

void PerformersPage::decline(const QString &jobId)
{
    std::function<QCoro::Task<void>()> action = [this, jobId]() -> QCoro::Task<void> {
        auto call = whileAlive(this, m_api->request(QStringLiteral("performers/jobs/") + jobId
                                                        + QStringLiteral("/decline"),
                                                    QVariantMap()));
        co_await call;
    };
    // Started without awaiting; the outcome shows through busy, error and the refreshed lists.
    run(std::move(action));
}

void PerformersPage::setWorking(bool on)
{
    // Same state: changed is still emitted, so the switch returns to the tracker's actual state.
    if (on == m_location->working()) {
        Q_EMIT changed();
        return;
    }
    // The current profile is copied into the action and given to the tracker on start.
    const QVariantMap profile = m_profile.value_or(QVariantMap());
    std::function<QCoro::Task<void>()> action = [this, on, profile]() -> QCoro::Task<void> {
        if (on) {
            auto started = whileAlive(this, m_location->start(profile));
            co_await started;
        } else {
            auto stopped = whileAlive(this, m_location->stop());
            co_await stopped;
        }
    };
    run(std::move(action));
    // The switch shows the tracker's state, not the click.
    Q_EMIT changed();
}

void PerformersPage::openJob(int row)
{
    // Rows outside the jobs model are ignored.
    if (row >= 0 && row < m_jobs->count())
        openJobRecord(m_jobs->records().at(row));
}

CourierJobPage *PerformersPage::openJobRecord(const QVariantMap &job)
{
    // The tracker learns from this job whether a delivery is under way before its page opens.
    m_location->setActiveJob(performers::isActiveDelivery(job));
    CourierJobPage::Options options;
    options.navigation = m_options.navigation;
    options.lifecycle = m_options.lifecycle;
    options.refreshPeriod = m_options.refreshPeriod;
    options.route = m_options.route;
    CourierJobPage *page = CourierJobPage::present(m_api, job, options, this);
    // Back from the job: the lists catch up at once.
    connect(m_options.navigation, &Navigation::closed, page, [this, page](QObject *closed) {
        if (closed == page)
            m_autoRefresh->refreshAutomatically();
    });
    return page;
}

CourierCompose *PerformersPage::openCompose()
{
    // Returns null and opens nothing while an action runs.
    if (m_busy)
        return nullptr;
    CourierCompose::Options options;
    options.navigation = m_options.navigation;
    options.route = m_options.route;
    CourierCompose *form = CourierCompose::present(m_api, options, this);
    // Back from the form, created or not: the jobs catch up at once.
    connect(m_options.navigation, &Navigation::closed, form, [this, form](QObject *closed) {
        if (closed == form)
            m_autoRefresh->refreshAutomatically();
    });
    return form;
}

void PerformersPage::openLocationSettings()
{
    if (m_options.openLocationSettings)
        m_options.openLocationSettings();
    else
        openDesktopLocationSettings();
}

void PerformersPage::requestClose()
{
    // The first back press while working only raises the question; once leaving is confirmed, it
    // closes directly.
    if (m_location->working() && !m_leaveConfirmed) {
        m_leaveQuestion = true;
        Q_EMIT changed();
        return;
    }
    Q_EMIT closeRequested();
}

void PerformersPage::stay()
{
    m_leaveQuestion = false;
    Q_EMIT changed();
}

void PerformersPage::leaveAndStop()
{
    runLeave();
}

QCoro::Task<void> PerformersPage::runLeave()
{
    const ScreenGuard guard(this);
    // The question is hidden before tracking stops.
    m_leaveQuestion = false;
    Q_EMIT changed();
    auto stopped = whileAlive(this, m_location->stop());
    try {
        co_await stopped;
    } catch (const OperationCancelled &) {
        co_return;
    }
    if (!guard.alive())
        co_return;
    // Recorded so that a later requestClose no longer asks.
    m_leaveConfirmed = true;
    // After the frame that showed the question has ended.
    QTimer::singleShot(0, this, [this] { Q_EMIT closeRequested(); });
}

}
