// Whatever goes away first (the screen, its window, the service client or the
// session) while a call is in flight, every coroutine that call involves ends,
// and no late answer reaches a screen that is gone.

#include "account/auth_screen.h"
#include "core/action_runner.h"
#include "core/auto_refresh.h"
#include "core/coroutine_lifetime.h"
#include "core/navigation.h"
#include "core/order_api.h"

#include "client_fixture.h"
#include "coro_wait.h"
#include "fake_service.h"

#include <QQuickWindow>
#include <QSet>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

// A screen that knows when it is touched after it was destroyed: every state
// change checks that the object is still registered as alive.
class ProbeScreen : public QObject, public ActionHost
{
public:
    ProbeScreen(OrderApi *api, QObject *parent = nullptr) : QObject(parent), m_api(api) { s_alive.insert(this); }
    ~ProbeScreen() override { s_alive.remove(this); }

    bool isBusy() const override { return m_busy; }
    void setBusy(bool busy) override
    {
        touch();
        m_busy = busy;
    }
    void setError(const QString &error) override
    {
        touch();
        m_error = error;
    }

    // The screen's own coroutine, as screens write them.
    QCoro::Task<void> load()
    {
        const ScreenGuard guard(this);
        std::function<QCoro::Task<void>()> action = [this, guard]() -> QCoro::Task<void> {
            const QVariantMap answer = co_await m_api->request(QStringLiteral("business/objects"));
            if (!guard.alive())
                co_return;
            touch();
            m_loaded = answer;
        };
        co_await runAction(this, *this, std::move(action), QStringLiteral("Не удалось выполнить действие."));
        if (guard.alive())
            touch();
        ++s_ended;
    }

    QCoro::Task<void> refresh()
    {
        const ScreenGuard guard(this);
        const QVariantMap answer = co_await m_api->request(QStringLiteral("business/objects"));
        if (guard.alive()) {
            touch();
            m_loaded = answer;
        }
    }

    static inline QSet<const ProbeScreen *> s_alive;
    static inline int s_lateTouches = 0;
    static inline int s_ended = 0;

private:
    void touch() const
    {
        if (!s_alive.contains(this))
            ++s_lateTouches;
    }

    OrderApi *m_api;
    bool m_busy = false;
    QString m_error;
    QVariantMap m_loaded;
};

enum class First { Screen, Window, Client, SessionThenScreen };
enum class Server { AnswersLate, Silent };

}

Q_DECLARE_METATYPE(First)
Q_DECLARE_METATYPE(Server)

class TestCoroutineLifetime : public QObject, private ClientFixture
{
    Q_OBJECT

    // A saved session the service accepts, so that there is one to drop.
    void signIn()
    {
        secrets->items.insert(api->sessionStore().key(), QStringLiteral("token-1"));
        fake->enqueue(Answer::json(200, R"({"account": "owner@kovra.local"})"));
        const auto restored = wait(api->restoreSession());
        QVERIFY(restored.value && restored.value->has_value());
        QVERIFY(api->signedIn());
        fake->clearRequests();
    }

private slots:
    void init()
    {
        setUpClient();
        api->setDeadlines(shortDeadlines(800ms));
        ProbeScreen::s_lateTouches = 0;
        ProbeScreen::s_ended = 0;
    }
    void cleanup() { tearDownClient(); }

    void teardownWithCallInFlight_data()
    {
        QTest::addColumn<First>("first");
        QTest::addColumn<Server>("server");
        QTest::newRow("screen first, late answer") << First::Screen << Server::AnswersLate;
        QTest::newRow("screen first, silent server") << First::Screen << Server::Silent;
        QTest::newRow("window first, late answer") << First::Window << Server::AnswersLate;
        QTest::newRow("window first, silent server") << First::Window << Server::Silent;
        QTest::newRow("client first, late answer") << First::Client << Server::AnswersLate;
        QTest::newRow("client first, silent server") << First::Client << Server::Silent;
        QTest::newRow("session dropped, then screen") << First::SessionThenScreen << Server::AnswersLate;
        QTest::newRow("session dropped, then screen, silent") << First::SessionThenScreen << Server::Silent;
    }

    void teardownWithCallInFlight()
    {
        QFETCH(First, first);
        QFETCH(Server, server);
        const int before = LiveFrames::count();

        Answer answer = Answer::json(200, R"({"objects": []})");
        if (server == Server::Silent)
            answer.mode = Answer::Mode::Silent;
        else
            answer.delayMs = 300;
        signIn();
        fake->setDefault(answer);

        auto window = std::make_unique<QQuickWindow>();
        auto *screen = new ProbeScreen(api.get(), first == First::Window ? window.get() : nullptr);
        screen->load();
        QTRY_COMPARE(fake->requests().size(), 1);
        QVERIFY(LiveFrames::count() > before);

        switch (first) {
        case First::Screen:
            delete screen;
            break;
        case First::Window:
            window.reset();
            break;
        case First::Client:
            // The client goes away under a live screen: the call ends at once,
            // without any turn of the event loop, and the screen hears of it.
            api.reset();
            QCOMPARE(LiveFrames::count(), before);
            QCOMPARE(ProbeScreen::s_ended, 1);
            delete screen;
            break;
        case First::SessionThenScreen:
            QVERIFY(!waitVoid(api->_invalidate()));
            QVERIFY(!api->signedIn());
            delete screen;
            break;
        }

        // The screen's own frame ended the moment it went away.
        QCOMPARE(ProbeScreen::s_ended, 1);
        // The call itself ends on its answer or its deadline.
        QTRY_COMPARE_WITH_TIMEOUT(LiveFrames::count(), before, 5000);
        QTest::qWait(400); // a late answer, if any, has arrived by now
        QCOMPARE(ProbeScreen::s_lateTouches, 0);
        QCOMPARE(LiveFrames::count(), before);
    }

    // The real sign-in screen and automatic refresh, torn down with their
    // calls hanging on a silent server, then the client: nothing is left.
    void realScreensLeaveNothing()
    {
        const int before = LiveFrames::count();
        signIn();
        fake->setDefault(Answer::of(Answer::Mode::Silent));

        Navigation navigation(nullptr);
        auto *auth = new AuthScreen(api.get());
        auth->componentComplete(); // restores the session and asks for capabilities

        auto *probe = new ProbeScreen(api.get());
        AutoRefresh::Options options;
        options.period = 20ms;
        options.navigation = &navigation;
        // A child of the probe screen: it goes with it.
        auto *refresh = new AutoRefresh(
            probe, [probe] { return probe->refresh(); }, {}, options);
        refresh->start();

        QTRY_VERIFY(fake->requests().size() >= 3);
        QVERIFY(LiveFrames::count() > before);
        delete auth;
        delete probe;
        api.reset(); // the silent calls end here, not at their deadlines
        QCOMPARE(LiveFrames::count(), before);
        QCOMPARE(ProbeScreen::s_lateTouches, 0);
    }

    // A relay whose owner is already gone when the await begins.
    void ownerGoneBeforeAwait()
    {
        auto owner = std::make_unique<QObject>();
        QPointer<QObject> gone = owner.get();
        owner.reset();
        bool cancelled = false;
        auto body = [](QObject *o, bool &flag) -> QCoro::Task<void> {
            try {
                auto task = []() -> QCoro::Task<int> { co_return 7; }();
                auto awaited = whileAlive(o, std::move(task));
                co_await awaited;
            } catch (const OperationCancelled &) {
                flag = true;
            }
        };
        body(gone.data(), cancelled);
        QVERIFY(cancelled);
    }
};

QTEST_MAIN(TestCoroutineLifetime)
#include "tst_coroutine_lifetime.moc"
