/*
 * Drives AutoRefresh against a scripted screen whose refresh can be held open, made to fail, or
 * made to report a lost session, to pin when an automatic refresh is sent or skipped. init builds
 * a fresh host, lifecycle and navigation. make then creates the refresher as a child of the host
 * and starts it. cleanup destroys the host first, which takes the refresher with it, before the
 * navigation and lifecycle the refresher points to.
 */
#include "core/application_lifecycle.h"
#include "core/auto_refresh.h"
#include "core/coroutine_lifetime.h"
#include "core/navigation.h"
#include "core/order_api_exception.h"

#include <QtTest>

using namespace kovra;
using namespace std::chrono_literals;

namespace {

class FakeLifecycle : public ApplicationLifecycle
{
public:
    // Lets a test announce that the application became active or inactive.
    void setActive(bool active) { Q_EMIT activeChanged(active); }
};

// A screen's refresh whose end the test decides.
class Host : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { Succeed, SessionLost, Fail };
    int calls = 0;
    bool hold = false;
    Outcome outcome = Outcome::Succeed;
    // The predicate handed to AutoRefresh reads this field, so false makes the refresher skip the
    // tick.
    bool enabled = true;

    // calls counts every start, including refreshes that later fail or are cancelled.
    QCoro::Task<void> refresh()
    {
        ++calls;
        if (hold) {
            auto released = signalOrGone(this, &Host::release);
            if (!co_await released)
                throw OperationCancelled(); // the screen went away mid-refresh
        }
        if (outcome == Outcome::SessionLost)
            throw SessionExpiredException();
        if (outcome == Outcome::Fail)
            throw OrderApiException(QStringLiteral("Сервис временно недоступен. Повторите позже."));
    }

Q_SIGNALS:
    void release();
};

}

class TestAutoRefresh : public QObject
{
    Q_OBJECT

    std::unique_ptr<Host> host;
    std::unique_ptr<FakeLifecycle> lifecycle;
    std::unique_ptr<Navigation> navigation;
    AutoRefresh *refresher = nullptr;

    // The one-hour default keeps the timer from firing during a test, so only explicit
    // refreshAutomatically calls count.
    void make(std::chrono::milliseconds period = 1h)
    {
        AutoRefresh::Options options;
        options.period = period;
        options.navigation = navigation.get();
        options.lifecycle = lifecycle.get();
        // The lambdas capture a raw host pointer. The refresher is the host's child, so it never
        // outlives that pointer.
        refresher = new AutoRefresh(
            host.get(), [h = host.get()] { return h->refresh(); }, [h = host.get()] { return h->enabled; },
            options);
        refresher->start();
    }

private Q_SLOTS:
    void init()
    {
        host = std::make_unique<Host>();
        lifecycle = std::make_unique<FakeLifecycle>();
        navigation = std::make_unique<Navigation>(nullptr);
    }

    void cleanup()
    {
        host.reset(); // takes its refresher with it
        navigation.reset();
        lifecycle.reset();
    }

    void timerTicksRefresh()
    {
        make(10ms);
        QTRY_VERIFY(host->calls >= 2);
    }

    void inactiveSendsNothingAndReturnRefreshesOnce()
    {
        make();
        // Ticks while inactive send nothing and do not pile up: becoming active again refreshes
        // exactly once, already before control returns to the test.
        lifecycle->setActive(false);
        refresher->refreshAutomatically();
        refresher->refreshAutomatically();
        QCOMPARE(host->calls, 0);
        lifecycle->setActive(true);
        QCOMPARE(host->calls, 1);
    }

    void slowRefreshDropsTicks()
    {
        make();
        host->hold = true;
        // Three ticks during a held refresh start it only once; the later ticks are dropped, not
        // queued.
        for (int tick = 0; tick < 3; ++tick)
            refresher->refreshAutomatically();
        QCOMPARE(host->calls, 1);
        QVERIFY(refresher->refreshing());
        Q_EMIT host->release();
        // The end of the refresh after release is not immediate, so the test polls until
        // refreshing clears.
        QTRY_VERIFY(!refresher->refreshing());
        host->hold = false;
        refresher->refreshAutomatically();
        QCOMPARE(host->calls, 2); // the next tick after it ended, nothing queued
    }

    void coveredScreenWaits_data()
    {
        QTest::addColumn<bool>("screenIsAPage");
        QTest::newRow("root screen under a dialog") << false;
        QTest::newRow("page under another page") << true;
    }

    void coveredScreenWaits()
    {
        QFETCH(bool, screenIsAPage);
        make();
        // The host is either pushed as a page or left as the root. In both cases a dialog on top
        // holds ticks back, and once it closes the next tick refreshes.
        if (screenIsAPage)
            navigation->push(host.get(), Navigation::Kind::Page);
        QObject above;
        navigation->push(&above, Navigation::Kind::Dialog);
        refresher->refreshAutomatically();
        QCOMPARE(host->calls, 0);
        navigation->close(&above);
        refresher->refreshAutomatically();
        QCOMPARE(host->calls, 1);
    }

    void sessionLossStopsForGood()
    {
        make();
        host->outcome = Host::Outcome::SessionLost;
        // A SessionExpiredException sets sessionLost. After that, neither ticks nor a return to
        // active call refresh again.
        refresher->refreshAutomatically();
        QCOMPARE(host->calls, 1);
        QVERIFY(refresher->sessionLost());
        refresher->refreshAutomatically();
        lifecycle->setActive(false);
        lifecycle->setActive(true);
        QCOMPARE(host->calls, 1);
    }

    void otherFailuresAreQuiet()
    {
        make();
        host->outcome = Host::Outcome::Fail;
        // Other failures end the refresh without setting sessionLost, and the next tick tries
        // again.
        refresher->refreshAutomatically();
        QVERIFY(!refresher->refreshing());
        QVERIFY(!refresher->sessionLost());
        refresher->refreshAutomatically();
        QCOMPARE(host->calls, 2);
    }

    void screenMaySayNo()
    {
        make();
        host->enabled = false;
        refresher->refreshAutomatically();
        QCOMPARE(host->calls, 0);
    }

    void screenGoneMidRefresh()
    {
        make();
        host->hold = true;
        refresher->refreshAutomatically();
        QCOMPARE(host->calls, 1);
        QPointer<AutoRefresh> weak(refresher);
        // Destroying the host while it waits also deletes its child refresher, which the QPointer
        // confirms.
        host.reset(); // the refresh's wait is never answered; nothing may touch the gone screen
        QVERIFY(weak.isNull());
    }
};

QTEST_GUILESS_MAIN(TestAutoRefresh)
#include "tst_auto_refresh.moc"
