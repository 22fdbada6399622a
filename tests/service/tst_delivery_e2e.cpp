// The delivery service end to end against the real local service: the
// simulated walk reporting through the courier tracker, and the newcomer's
// first delivery on the screens, with pictures for a person to look at.

#include "service_process.h"

#include "business/business_home.h"
#include "core/navigation.h"
#include "core/order_api.h"
#include "performers/courier_compose.h"
#include "performers/courier_job_page.h"
#include "performers/courier_location.h"
#include "performers/nmea_simulation.h"
#include "performers/performer_profile_dialog.h"
#include "performers/performers_page.h"

#include "coro_wait.h"
#include "memory_secret_store.h"
#include "view_harness.h"

#include <QDateTime>
#include <QTest>

using namespace kovra;
using namespace kovra::servicetest;
using namespace kovra::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// Each private slot below is a test case, and Qt runs them in the order they are declared, so they
// all share the one service started in initTestCase and see each other's changes to its data.
class DeliveryEndToEndTest : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;

    // Each call makes its own client and its own in-memory secret store, so the courier and owner
    // sessions in one test never share credentials.
    std::unique_ptr<OrderApi> signIn(const QString &account)
    {
        auto api = std::make_unique<OrderApi>(u"http://127.0.0.1:%1/kovra/api/"_s.arg(m_service.port()),
                                              std::make_shared<MemorySecretStore>());
        // Every demo account is signed in with the same password; wait blocks the test on the
        // coroutine until the login answer arrives.
        const auto login = wait(api->login(account, u"kovra-demo"_s));
        // A failed login gives nullptr rather than a half-signed client, so callers only need
        // QVERIFY(api).
        return login.value ? std::move(api) : nullptr;
    }

    // Options for a performers page pushed on the shared navigation, refreshing every second,
    // whose location comes from the simulated NMEA walk instead of a real receiver.
    static PerformersPage::Options simulatedWalk()
    {
        PerformersPage::Options options;
        options.navigation = Navigation::instance();
        options.refreshPeriod = 1s;
        // A factory rather than an instance, so every start of the location gets a fresh simulated
        // walk.
        options.location.source = [] { return std::make_unique<NmeaSimulationSource>(); };
        return options;
    }

    // Gives the object behind the top navigation entry, cast to T, or nullptr when the stack is
    // empty or the top entry is of another type.
    template<typename T>
    static T *topmost()
    {
        Navigation *navigation = Navigation::instance();
        if (navigation->depth() == 0)
            return nullptr;
        // The top entry is the last row: with depth 3 the state is read from index 2.
        return qobject_cast<T *>(
            navigation->data(navigation->index(navigation->depth() - 1), Navigation::StateRole).value<QObject *>());
    }

    // Saves a grab of the window under the given name; a failed save fails the test.
    static void picture(ViewHarness &harness, const QString &name)
    {
        QVERIFY(ViewHarness::save(harness.grab(), name));
    }

private slots:
    void initTestCase()
    {
        // The demo flag makes the service start with the demo accounts, offers and performers
        // these tests rely on.
        QVERIFY2(m_service.start({u"--demo"_s}), qPrintable(m_service.failure()));
    }

    void simulatedWalkReportsAtTheWalkingRate()
    {
        const std::unique_ptr<OrderApi> api = signIn(u"courier@kovra.local"_s);
        QVERIFY(api);
        const auto me = wait(api->request(u"performers/me"_s));
        QVERIFY(me.value);
        CourierLocation::Options options;
        options.source = [] { return std::make_unique<NmeaSimulationSource>(); };
        CourierLocation location(api.get(), options);
        QList<qint64> sentAt;
        qint64 lastSeq = 0;
        // The changed signal also fires for status updates; a time is taken only when the sequence
        // grew and the status says a fix was sent, so one fix is never counted twice.
        connect(&location, &CourierLocation::changed, this, [&] {
            if (location.sequence() > lastSeq && location.status().startsWith(u"GPS передан · точность "_s)) {
                lastSeq = location.sequence();
                sentAt.append(QDateTime::currentMSecsSinceEpoch());
            }
        });
        // The profile from performers/me is what the location starts from; an empty result from
        // waitVoid means it started.
        QVERIFY(!waitVoid(location.start(me.value->value(u"profile"_s).toMap())));
        QVERIFY(location.working());
        // Walking at 1.4 m/s: one accepted position every 4 s or a little
        // more, numbered 1, 2, 3 by the service's stream.
        QTRY_VERIFY2_WITH_TIMEOUT(sentAt.size() >= 3, qPrintable(location.status()), 25000);
        // Equal counts mean no accepted fix was missed: with three timestamps the last sequence is
        // 3.
        QCOMPARE(lastSeq, qint64(sentAt.size()));
        // Seen when the answers come back, so the round trips' jitter is
        // allowed for; the exact rule is proven with a fake clock elsewhere.
        for (qsizetype i = 1; i < sentAt.size(); ++i)
            QVERIFY2(sentAt[i] - sentAt[i - 1] >= 3800, qPrintable(QString::number(sentAt[i] - sentAt[i - 1])));
        // The service took the fixes as fresh: the offers near the walk are shown.
        const auto offers = wait(api->request(u"performers/offers"_s));
        QVERIFY(offers.value);
        // The demo data places exactly two offers near the simulated walk.
        QCOMPARE(offers.value->value(u"offers"_s).toList().size(), 2);
        QVERIFY(!waitVoid(location.stop()));
        const auto after = wait(api->request(u"performers/me"_s));
        // Stopping must take the stream off the courier's profile on the service, not only stop
        // the local timer.
        QVERIFY(!after.value->value(u"profile"_s).toMap().contains(u"stream"_s));
    }

    void menuEntryOpensThePerformersPage()
    {
        const std::unique_ptr<OrderApi> api = signIn(u"owner@kovra.local"_s);
        QVERIFY(api);
        BusinessHome::Options options;
        // An hour-long refresh period keeps periodic reloads out of the test; the empty callback
        // is unused here.
        options.refreshPeriod = 1h;
        BusinessHome home(api.get(), [] {}, options);
        home.openPerformers();
        PerformersPage *page = topmost<PerformersPage>();
        QVERIFY(page);
        // Not working: leaving asks nothing.
        page->requestClose();
        // Closing is asynchronous, so the test polls until the navigation stack is empty.
        QTRY_COMPARE(Navigation::instance()->depth(), 0);
    }

    void courierDeliversAndOwnerFollows()
    {
        const std::unique_ptr<OrderApi> courierApi = signIn(u"courier@kovra.local"_s);
        QVERIFY(courierApi);
        ViewHarness courierView;
        QVERIFY2(courierView.load(QUrl(u"qrc:/DeliveryWindow.qml"_s)), qPrintable(courierView.errors()));
        PerformersPage *page = PerformersPage::present(courierApi.get(), simulatedWalk());
        // The page loads the profile from the service after it is presented, so the check waits
        // for it.
        QTRY_VERIFY(page->hasProfile());
        QVERIFY(courierView.showsText(u"Рабочий режим выключен"_s));
        QVERIFY(courierView.showsText(u"Мой профиль"_s));
        picture(courierView, u"performers-courier-off"_s);

        page->editProfile();
        QTRY_VERIFY(topmost<PerformerProfileDialog>());
        QTRY_VERIFY(courierView.showsText(u"Профиль исполнителя"_s));
        picture(courierView, u"performers-profile-dialog"_s);
        topmost<PerformerProfileDialog>()->cancel();
        // Cancelling pops only the dialog; the same page instance must be on top again.
        QTRY_COMPARE(topmost<PerformersPage>(), page);

        page->setWorking(true);
        QTRY_VERIFY_WITH_TIMEOUT(courierView.showsText(u"GPS передан · точность "_s, true), 10000);
        QVERIFY(page->working());
        // The offers load only after working mode has sent a fix.
        QTRY_VERIFY_WITH_TIMEOUT(page->offers()->count() == 2, 10000);
        QTRY_VERIFY(courierView.showsText(u"Предложения рядом"_s));
        picture(courierView, u"performers-courier-working"_s);

        // The first offer: the one whose pickup lies on the walk.
        QString offerId;
        // Of the two offers, only one has its pickup in that district; its id is the one accepted.
        for (const QVariantMap &offer : page->offers()->records()) {
            if (offer.value(u"pickup_district"_s).toString() == u"Первомайский"_s)
                offerId = offer.value(u"id"_s).toString();
        }
        QVERIFY(!offerId.isEmpty());
        QVERIFY(courierView.showsText(u"Первомайский → Первомайский"_s));
        page->accept(offerId);
        // Accepting pushes the job page once the service confirms, which may take a few refreshes.
        QTRY_VERIFY_WITH_TIMEOUT(topmost<CourierJobPage>(), 10000);
        CourierJobPage *courierJob = topmost<CourierJobPage>();
        // nextLabel names the step next() will take; after acceptance the first step is to go for
        // the parcel.
        QTRY_COMPARE(courierJob->nextLabel(), u"Еду за посылкой"_s);
        QVERIFY(courierJob->canCancel());
        QVERIFY(courierView.showsText(u"Забрать: пр. Чуй, 155, вход со двора"_s));
        QVERIFY(courierView.showsText(u"Контакт заказчика: owner@kovra.local"_s));
        courierJob->next();
        QTRY_COMPARE(courierJob->nextLabel(), u"Посылка у курьера"_s);
        courierJob->next();
        QTRY_COMPARE_WITH_TIMEOUT(courierJob->nextLabel(), u"Доставлена"_s, 10000);
        // Once the parcel is with the courier, the delivery can no longer be cancelled.
        QVERIFY(!courierJob->canCancel());
        QTRY_VERIFY(courierView.showsText(u"GPS · точность "_s, true));
        picture(courierView, u"job-page-courier"_s);

        // The owner follows the same job and sees the courier move.
        const std::unique_ptr<OrderApi> ownerApi = signIn(u"owner@kovra.local"_s);
        QVERIFY(ownerApi);
        CourierJobPage::Options ownerOptions;
        ownerOptions.refreshPeriod = 1s;
        // The owner's page for the same job is pushed on top of the courier's page in the shared
        // navigation.
        CourierJobPage *ownerJob = CourierJobPage::present(ownerApi.get(), courierJob->job(), ownerOptions);
        QTRY_VERIFY(ownerJob->fix().has_value());
        QCOMPARE(ownerJob->title(), u"Посылка у курьера"_s);
        // The owner only watches: no step to take and no cancel.
        QVERIFY(ownerJob->nextLabel().isEmpty());
        QVERIFY(!ownerJob->canCancel());
        QVERIFY(ownerJob->contactLine().startsWith(u"Контакт исполнителя: courier@kovra.local"_s));
        const qint64 firstSeen = ownerJob->fix()->value(u"observed_at"_s).toLongLong();
        // A larger observed_at means a newer fix reached the owner, proving the courier's
        // positions keep flowing.
        QTRY_VERIFY_WITH_TIMEOUT(ownerJob->fix()->value(u"observed_at"_s).toLongLong() > firstSeen, 15000);
        QVERIFY(courierView.showsText(u"Исполнитель: Айбек, курьер на велосипеде"_s));
        picture(courierView, u"job-page-owner"_s);
        ownerJob->close();
        // Closing the owner's page must leave the courier's job page underneath untouched.
        QTRY_COMPARE(topmost<CourierJobPage>(), courierJob);

        courierJob->next();
        QTRY_COMPARE(courierJob->title(), u"Доставлена"_s);
        QVERIFY(courierJob->nextLabel().isEmpty());
        courierJob->close();
        QTRY_COMPARE(topmost<PerformersPage>(), page);

        // Leaving while working asks first; leaving stops the working mode.
        page->requestClose();
        // While working, a close request only raises the question; the page stays.
        QVERIFY(page->leaveQuestion());
        QTRY_VERIFY(courierView.showsText(u"Остановить передачу GPS?"_s));
        page->leaveAndStop();
        // Leaving and stopping pops the page and takes the stream off the profile.
        QTRY_COMPARE_WITH_TIMEOUT(Navigation::instance()->depth(), 0, 10000);
        const auto me = wait(courierApi->request(u"performers/me"_s));
        QVERIFY(!me.value->value(u"profile"_s).toMap().contains(u"stream"_s));
    }

    // Last: the job it creates stays out of the offers the tests above count.
    void ownerCallsACourierOnTheMap()
    {
        const std::unique_ptr<OrderApi> api = signIn(u"owner@kovra.local"_s);
        QVERIFY(api);
        ViewHarness view;
        QVERIFY2(view.load(QUrl(u"qrc:/DeliveryWindow.qml"_s)), qPrintable(view.errors()));
        PerformersPage::Options options;
        options.navigation = Navigation::instance();
        // A short debounce lets the route be looked up soon after the map taps.
        options.refreshPeriod = 1h;
        options.route.debounce = 50ms;
        PerformersPage *page = PerformersPage::present(api.get(), options);
        QTRY_VERIFY(page->jobs()->count() > 0);
        // Kept to prove that submitting adds exactly one job.
        const int before = page->jobs()->count();

        page->callCourier();
        QTRY_VERIFY(topmost<CourierCompose>());
        CourierCompose *form = topmost<CourierCompose>();
        QTRY_VERIFY(view.showsText(u"Вызвать курьера"_s));
        // The first tap sets the pickup point, the second the drop-off, in the order compared
        // later.
        form->routeMap()->tap(42.87450, 74.58900);
        form->routeMap()->tap(42.87300, 74.61500);
        form->routeMap()->chooseMode(u"walk"_s);
        form->setPickupAddress(u"ул. Токтогула, 125"_s);
        form->setDropoffAddress(u"ул. Логвиненко, 30"_s);
        form->setDropoffDistrictIndex(1);
        form->setInstructions(u"Образцы ткани"_s);
        // The route lookup must finish before the picture, or the map would be shown half drawn.
        QTRY_VERIFY(!form->routeMap()->loading());
        picture(view, u"courier-compose-service"_s);
        form->submit();
        QTRY_COMPARE(topmost<PerformersPage>(), page);
        QTRY_COMPARE(page->jobs()->count(), before + 1);

        // The new job is expected at the head of the list, which is why openJob(0) opens it.
        const QVariantMap created = page->jobs()->records().first();
        QCOMPARE(created.value(u"_route"_s).toString(), u"Бишкек → Ленинский"_s);
        page->openJob(0);
        QTRY_VERIFY(topmost<CourierJobPage>());
        CourierJobPage *jobPage = topmost<CourierJobPage>();
        QTRY_VERIFY(jobPage->routeMap());
        // The points and the walking mode read back from the created job must match the taps and
        // the chosen mode.
        QCOMPARE(jobPage->routeMap()->points(), (QList<GeoPoint>{{42.87450, 74.58900}, {42.87300, 74.61500}}));
        QCOMPARE(jobPage->routeMap()->mode(), u"walk"_s);
        QTRY_VERIFY(!jobPage->routeMap()->loading());
        picture(view, u"job-page-created"_s);
        // Cancelling leaves this job out of the offers the earlier tests counted.
        jobPage->cancelDelivery();
        QTRY_COMPARE(jobPage->title(), u"Отменена"_s);
        jobPage->close();
        QTRY_COMPARE(topmost<PerformersPage>(), page);
        page->requestClose();
        QTRY_COMPARE(Navigation::instance()->depth(), 0);
    }
};

// QTEST_MAIN makes the application object that the views and the navigation need, then runs the
// slots; the moc include is required because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(DeliveryEndToEndTest)
#include "tst_delivery_e2e.moc"
