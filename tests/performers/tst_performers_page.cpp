// The performers page against a scripted service: what it shows for each
// kind of profile, the profile form's radius, saving while working, the
// leave guard, and what stops working mode.

#include "client_fixture.h"
#include "coro_wait.h"
#include "fake_position_source.h"
#include "scripted_performers.h"

#include "core/application_lifecycle.h"
#include "core/navigation.h"
#include "performers/app_visibility.h"
#include "performers/courier_compose.h"
#include "performers/performer_profile_dialog.h"
#include "performers/performers_page.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace kovra;
using namespace kovra::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The own profile as the service returns it: revision "5" is what a save must send back, and the
// 2500 m default radius is what the form tests expect to see prefilled as "2".
QJsonObject profile(const QJsonArray &professions, int radius = 2500)
{
    return {{u"name"_s, u"Айбек"_s},         {u"description"_s, u"Документы"_s}, {u"professions"_s, professions},
            {u"district"_s, u"Ленинский"_s},  {u"radius_m"_s, radius},           {u"transport"_s, u"bicycle"_s},
            {u"published"_s, true},           {u"revision"_s, u"5"_s}};
}

// A body that is not a JSON object gives an empty object.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

}

// Every test gets new answers, navigation, lifecycle and visibility from init(), and builds the
// page itself through openPage().
class PerformersPageTest : public QObject
{
    Q_OBJECT

    ClientFixture m_client;
    // Answers keyed by method and path; a test may replace one or make it fail partway through.
    std::unique_ptr<ScriptedPerformers> m_script;
    std::unique_ptr<Navigation> m_navigation;
    // The lifecycle and visibility objects are only handed to the page; the tests emit their
    // signals themselves.
    std::unique_ptr<ApplicationLifecycle> m_lifecycle;
    std::unique_ptr<AppVisibility> m_visibility;
    std::unique_ptr<PerformersPage> m_page;

    // The page with `me` as the own profile (null for none), first refresh done.
    bool openPage(const QJsonValue &me)
    {
        // Scripted before the page is built, so the first refresh reads this profile.
        m_script->set(u"GET performers/me"_s, {{u"profile"_s, me}});
        PerformersPage::Options options;
        options.navigation = m_navigation.get();
        options.lifecycle = m_lifecycle.get();
        options.visibility = m_visibility.get();
        // An hour keeps the page's own periodic refresh out of a test's few seconds.
        options.refreshPeriod = 1h;
        // Working mode gets its position from the test source.
        options.location.source = [] { return std::make_unique<FakePositionSource>(); };
        m_page = std::make_unique<PerformersPage>(m_client.api.get(), options);
        // waitVoid() yields a null exception_ptr on success, so true means the refresh finished
        // without throwing.
        return !waitVoid(m_page->refreshVisibleData());
    }

    // The targets of POSTs only, in the order sent and without the API prefix, so a test can
    // compare the sequence of writes.
    QStringList sent() const
    {
        QStringList lines;
        for (const RecordedRequest &request : m_client.fake->requests()) {
            if (request.method == "POST")
                lines.append(request.target.mid(int(qstrlen("/kovra/api/"))));
        }
        return lines;
    }

    // Bodies of POSTs to exactly this path, in the order sent.
    QList<QJsonObject> bodiesTo(const QString &path) const
    {
        QList<QJsonObject> bodies;
        for (const RecordedRequest &request : m_client.fake->requests()) {
            if (request.method == "POST" && request.target == u"/kovra/api/"_s + path)
                bodies.append(bodyOf(request));
        }
        return bodies;
    }

    // False when the page is not working and idle within 5 s.
    bool switchOn()
    {
        m_page->setWorking(true);
        return QTest::qWaitFor([this] { return m_page->working() && !m_page->isBusy(); }, 5000);
    }

    // The profile form if it is on top of the navigation stack, null when the stack is empty or
    // something else is on top.
    PerformerProfileDialog *dialog() const
    {
        if (m_navigation->depth() == 0)
            return nullptr;
        return qobject_cast<PerformerProfileDialog *>(
            m_navigation->data(m_navigation->index(m_navigation->depth() - 1), Navigation::StateRole).value<QObject *>());
    }

private slots:
    void init()
    {
        m_client.setUpClient();
        m_script = std::make_unique<ScriptedPerformers>(*m_client.fake);
        m_navigation = std::make_unique<Navigation>(nullptr);
        m_lifecycle = std::make_unique<ApplicationLifecycle>();
        m_visibility = std::make_unique<AppVisibility>();
        // Two catalogue cards: a plumber neither busy nor available, and a courier both busy and
        // available with no description.
        m_script->set(u"GET performers/search"_s,
                      {{u"profiles"_s, QJsonArray{QJsonObject{{u"name"_s, u"Бакыт"_s},
                                                              {u"professions"_s, QJsonArray{u"plumber"_s}},
                                                              {u"district"_s, u"Ленинский"_s},
                                                              {u"busy"_s, false},
                                                              {u"available"_s, false},
                                                              {u"description"_s, u"Смесители"_s}},
                                                  QJsonObject{{u"name"_s, u"Нурлан"_s},
                                                              {u"professions"_s, QJsonArray{u"courier"_s}},
                                                              {u"district"_s, u"Свердловский"_s},
                                                              {u"busy"_s, true},
                                                              {u"available"_s, true},
                                                              {u"description"_s, QString()}}}}});
        m_script->set(u"GET performers/jobs"_s, {{u"jobs"_s, QJsonArray()}});
        m_script->set(u"GET performers/offers"_s, {{u"offers"_s, QJsonArray()}});
        // Switching working mode on or off answers with session stream "s-1" and revision "6".
        m_script->set(u"POST performers/me/work"_s,
                      {{u"profile"_s, QJsonObject{{u"stream"_s, u"s-1"_s}, {u"revision"_s, u"6"_s}}}});
        m_script->set(u"POST performers/me"_s, {{u"profile"_s, profile({u"courier"_s})}});
    }

    void cleanup()
    {
        // The page goes before the navigation and answers it uses, and the client last.
        m_page.reset();
        m_navigation.reset();
        m_script.reset();
        m_client.tearDownClient();
    }

    void whatTheProfileShows_data()
    {
        QTest::addColumn<QJsonValue>("me");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("courier");

        // The button text depends only on having a profile; isCourier() holds when courier is any
        // of the professions, the second one in the last row.
        QTest::addRow("no profile") << QJsonValue(QJsonValue::Null) << u"Стать исполнителем"_s << false;
        QTest::addRow("plumber") << QJsonValue(profile({u"plumber"_s})) << u"Мой профиль"_s << false;
        QTest::addRow("courier and electrician") << QJsonValue(profile({u"electrician"_s, u"courier"_s}))
                                                 << u"Мой профиль"_s << true;
    }

    void whatTheProfileShows()
    {
        QFETCH(QJsonValue, me);
        QFETCH(QString, button);
        QFETCH(bool, courier);

        QVERIFY(openPage(me));
        QCOMPARE(m_page->profileButtonText(), button);
        QCOMPARE(m_page->hasProfile(), !me.isNull());
        QCOMPARE(m_page->isCourier(), courier);
        // Every kind of profile starts with working mode off.
        QCOMPARE(m_page->locationStatus(), u"Рабочий режим выключен"_s);
    }

    void catalogueCardsAndFilters()
    {
        QVERIFY(openPage(QJsonValue::Null));
        QCOMPARE(m_page->performers()->count(), 2);
        // A card's details join profession, district with the status, and description, one per
        // line; the status follows the busy and available flags.
        QCOMPARE(m_page->performers()->records().at(0).value(u"_details"_s).toString(),
                 u"Сантехник\nЛенинский · Сейчас не принимает\nСмесители"_s);
        // The empty description still leaves the final newline.
        QCOMPARE(m_page->performers()->records().at(1).value(u"_details"_s).toString(),
                 u"Курьер\nСвердловский · Занят доставкой\n"_s);
        m_page->chooseProfession(u"courier"_s);
        QCOMPARE(m_page->performers()->count(), 1);
        // The profession filter is cleared first so the query is tried alone.
        m_page->chooseProfession(QString());
        m_page->setQuery(u"смеси"_s);
        QCOMPARE(m_page->performers()->count(), 1);
        // "смеси" finds the plumber through a lowercase part of his description.
        QCOMPARE(m_page->performers()->records().at(0).value(u"name"_s).toString(), u"Бакыт"_s);
    }

    void aFailedReadFailsTheRefresh()
    {
        QVERIFY(openPage(profile({u"courier"_s})));
        // Only the offers read fails; the other reads are still answered.
        m_script->fail(u"GET performers/offers"_s, 503, "performers_unavailable");
        const std::exception_ptr error = waitVoid(m_page->firstRefresh());
        // The failure reaches the page's error text, not the caller.
        QVERIFY(!error);
        QCOMPARE(m_page->error(), u"Раздел исполнителей временно недоступен. Остальные разделы работают."_s);
        // What was shown stays.
        QCOMPARE(m_page->performers()->count(), 2);
        QVERIFY(m_page->hasProfile());
    }

    // What the form sends for the radius field, with 2500 m stored.
    void radiusInTheForm_data()
    {
        QTest::addColumn<QString>("typed"); // a null string: left as prefilled
        QTest::addColumn<qint64>("sent");   // 0: nothing sent, the form's message shown

        // Whole kilometres from 1 to 50 are accepted, with spaces trimmed; zero, over 50, letters
        // and fractions are refused.
        QTest::addRow("untouched keeps 2500 m") << QString() << qint64(2500);
        QTest::addRow("7 km") << u"7"_s << qint64(7000);
        QTest::addRow("50 km, spaces") << u" 50 "_s << qint64(50000);
        QTest::addRow("1 km") << u"1"_s << qint64(1000);
        QTest::addRow("0 km") << u"0"_s << qint64(0);
        QTest::addRow("51 km") << u"51"_s << qint64(0);
        QTest::addRow("abc") << u"abc"_s << qint64(0);
        QTest::addRow("2.5") << u"2.5"_s << qint64(0);
    }

    void radiusInTheForm()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, sent);

        QVERIFY(openPage(profile({u"courier"_s})));
        m_page->editProfile();
        QTRY_VERIFY(dialog());
        PerformerProfileDialog *form = dialog();
        // 2500 m shows as "2", so the untouched row checks that the stored 2500 is sent back
        // rather than 2000.
        QCOMPARE(form->radiusText(), u"2"_s);
        if (!typed.isNull())
            form->setRadiusText(typed);
        // The name changes in every row, so a refused radius must keep it and a save must send it.
        form->setName(u"Айбек Т."_s);
        QVERIFY(!waitVoid(form->runSave()));
        const QList<QJsonObject> posted = bodiesTo(u"performers/me"_s);
        // Refused input sends nothing and the form stays on top with its message.
        if (sent == 0) {
            QVERIFY(posted.isEmpty());
            QCOMPARE(form->error(), u"Радиус работы: от 1 до 50 км."_s);
            QCOMPARE(form->name(), u"Айбек Т."_s); // what was typed stays
            QCOMPARE(dialog(), form);
            return;
        }
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted[0].value(u"radius_m"_s).toInteger(), sent);
        // The stored revision goes back with the save.
        QCOMPARE(posted[0].value(u"revision"_s).toString(), u"5"_s);
        QCOMPARE(posted[0].value(u"name"_s).toString(), u"Айбек Т."_s);
        // A successful save closes the form.
        QTRY_VERIFY(!dialog());
    }

    void savingStopsWorkingModeFirst()
    {
        QVERIFY(openPage(profile({u"courier"_s})));
        QVERIFY(switchOn());
        // The service still has this session when asked during stop.
        m_script->set(u"GET performers/me"_s,
                      {{u"profile"_s, QJsonObject{{u"stream"_s, u"s-1"_s}, {u"revision"_s, u"6"_s}}}});
        m_page->editProfile();
        QTRY_VERIFY(dialog());
        QVERIFY(!waitVoid(dialog()->runSave()));
        QTRY_VERIFY(!dialog());
        // The first work POST is the switch on; the second stops working mode before the profile
        // is saved.
        QCOMPARE(sent(), QStringList({u"performers/me/work"_s, u"performers/me/work"_s, u"performers/me"_s}));
        QCOMPARE(bodiesTo(u"performers/me/work"_s).last().value(u"enabled"_s).toBool(), false);
        QVERIFY(!m_page->working());
    }

    void aRefusedSaveKeepsTheForm()
    {
        QVERIFY(openPage(profile({u"courier"_s})));
        // The service refuses the save as stale.
        m_script->fail(u"POST performers/me"_s, 409, "performer_stale");
        m_page->editProfile();
        QTRY_VERIFY(dialog());
        dialog()->setDescription(u"Новое описание"_s);
        QVERIFY(!waitVoid(dialog()->runSave()));
        QCOMPARE(dialog()->error(), u"Профиль изменился. Откройте актуальные данные."_s);
        // The typed description survives the refusal, and the form is no longer saving.
        QCOMPARE(dialog()->description(), u"Новое описание"_s);
        QVERIFY(!dialog()->saving());
    }

    void leaveGuard()
    {
        QVERIFY(openPage(profile({u"courier"_s})));
        QSignalSpy closing(m_page.get(), &PerformersPage::closeRequested);
        m_page->requestClose();
        QCOMPARE(closing.size(), 1); // not working: no question
        QVERIFY(!m_page->leaveQuestion());

        QVERIFY(switchOn());
        m_page->requestClose();
        // While working, closing asks first and emits nothing.
        QVERIFY(m_page->leaveQuestion());
        QCOMPARE(closing.size(), 1);
        // Staying dismisses the question and keeps working mode on.
        m_page->stay();
        QVERIFY(!m_page->leaveQuestion());
        QVERIFY(m_page->working());

        m_page->requestClose();
        // Stopping takes a round trip, so the close signal is waited for.
        m_page->leaveAndStop();
        QTRY_COMPARE(closing.size(), 2);
        QVERIFY(!m_page->working());
        QVERIFY(m_page->leaveConfirmed());
    }

    void onlyHidingStopsWorkingMode()
    {
        QVERIFY(openPage(profile({u"courier"_s})));
        QVERIFY(switchOn());
        // Another window took the focus: the courier keeps reporting.
        Q_EMIT m_lifecycle->activeChanged(false);
        // Gives any queued reaction to the focus change time to run before checking.
        QTest::qWait(50);
        QVERIFY(m_page->working());
        Q_EMIT m_visibility->hidden();
        // Checked at once: hiding stops working mode without waiting.
        QVERIFY(!m_page->working());
    }

    void acceptTakenByAnother()
    {
        QVERIFY(openPage(profile({u"courier"_s})));
        m_script->fail(u"POST performers/jobs/j-1/accept"_s, 409, "job_taken");
        QVERIFY(!waitVoid(m_page->runAccept(u"j-1"_s)));
        // The refusal becomes a message, the page is idle again and no screen was opened.
        QCOMPARE(m_page->error(), u"Заявку уже принял другой курьер."_s);
        QVERIFY(!m_page->isBusy());
        QCOMPARE(m_navigation->depth(), 0);
    }

    void callingACourierRefreshesTheJobsOnReturn()
    {
        QVERIFY(openPage(QJsonValue::Null));
        QCOMPARE(m_page->jobs()->count(), 0);
        m_page->callCourier();
        // Calling a courier opens the compose form as the only screen.
        QCOMPARE(m_navigation->depth(), 1);
        auto *form = qobject_cast<CourierCompose *>(
            m_navigation->data(m_navigation->index(0), Navigation::StateRole).value<QObject *>());
        QVERIFY(form);
        // The job the form created shows as soon as the form closes.
        m_script->set(u"GET performers/jobs"_s,
                      {{u"jobs"_s, QJsonArray{QJsonObject{{u"id"_s, u"j-7"_s},
                                                          {u"status"_s, u"offered"_s},
                                                          {u"is_creator"_s, true},
                                                          {u"is_assignee"_s, false},
                                                          {u"pickup_district"_s, u"Бишкек"_s},
                                                          {u"dropoff_district"_s, u"Ленинский"_s}}}}});
        form->close();
        QCOMPARE(m_navigation->depth(), 0);
        QTRY_COMPARE(m_page->jobs()->count(), 1);
        // The route joins pickup and drop-off districts with an arrow.
        QCOMPARE(m_page->jobs()->records().first().value(u"_route"_s).toString(), u"Бишкек → Ленинский"_s);
    }
};

QTEST_MAIN(PerformersPageTest)
#include "tst_performers_page.moc"
