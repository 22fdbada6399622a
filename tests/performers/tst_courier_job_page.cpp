// The delivery job page against a scripted service: the buttons each party
// gets in each state, the fix line, and a refused step.

#include "client_fixture.h"
#include "coro_wait.h"
#include "scripted_performers.h"

#include "core/navigation.h"
#include "performers/courier_job_page.h"

#include <QDateTime>
#include <QTest>

using namespace kovra;
using namespace kovra::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QVariantMap jobRecord(const QString &status, bool creator, bool assignee)
{
    return {{u"id"_s, u"j-1"_s},         {u"status"_s, status},           {u"revision"_s, u"3"_s},
            {u"is_creator"_s, creator},  {u"is_assignee"_s, assignee},    {u"pickup_district"_s, u"Ленинский"_s},
            {u"dropoff_district"_s, u"Октябрьский"_s}};
}

}

class CourierJobPageTest : public QObject
{
    Q_OBJECT

    ClientFixture m_client;
    std::unique_ptr<ScriptedPerformers> m_script;
    std::unique_ptr<Navigation> m_navigation;

    std::unique_ptr<CourierJobPage> page(const QVariantMap &job)
    {
        CourierJobPage::Options options;
        options.navigation = m_navigation.get();
        options.refreshPeriod = 1h;
        return std::make_unique<CourierJobPage>(m_client.api.get(), job, options);
    }

private slots:
    void init()
    {
        m_client.setUpClient();
        m_script = std::make_unique<ScriptedPerformers>(*m_client.fake);
        m_navigation = std::make_unique<Navigation>(nullptr);
    }

    void cleanup()
    {
        m_navigation.reset();
        m_script.reset();
        m_client.tearDownClient();
    }

    void buttonsByPartyAndState_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("creator");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("cancel");

        QTest::addRow("assignee accepted") << u"accepted"_s << false << u"Принята"_s << u"Еду за посылкой"_s << true;
        QTest::addRow("assignee on_way") << u"on_way"_s << false << u"Еду за посылкой"_s << u"Посылка у курьера"_s << true;
        QTest::addRow("assignee picked_up") << u"picked_up"_s << false << u"Посылка у курьера"_s << u"Доставлена"_s << false;
        QTest::addRow("assignee delivered") << u"delivered"_s << false << u"Доставлена"_s << QString() << false;
        QTest::addRow("creator offered") << u"offered"_s << true << u"Ищем исполнителя"_s << QString() << true;
        QTest::addRow("creator on_way") << u"on_way"_s << true << u"Еду за посылкой"_s << QString() << true;
        QTest::addRow("creator picked_up") << u"picked_up"_s << true << u"Посылка у курьера"_s << QString() << false;
        QTest::addRow("creator cancelled") << u"cancelled"_s << true << u"Отменена"_s << QString() << false;
        QTest::addRow("unknown state") << u"lost"_s << true << u"Доставка"_s << QString() << false;
    }

    void buttonsByPartyAndState()
    {
        QFETCH(QString, status);
        QFETCH(bool, creator);
        QFETCH(QString, title);
        QFETCH(QString, next);
        QFETCH(bool, cancel);

        const auto shown = page(jobRecord(status, creator, !creator));
        QCOMPARE(shown->title(), title);
        QCOMPARE(shown->nextLabel(), next);
        QCOMPARE(shown->canCancel(), cancel);
        QCOMPARE(shown->offered(), status == "offered"_L1);
        QCOMPARE(shown->pickupLine(), u"Забрать: Ленинский"_s);
    }

    void fixLine_data()
    {
        QTest::addColumn<int>("qa");
        QTest::addColumn<QString>("prefix");

        QTest::addRow("plain") << 0 << u"GPS · точность 7 м · "_s;
        QTest::addRow("control point") << 1 << u"QA: контрольная точка · GPS · точность 7 м · "_s;
    }

    void fixLine()
    {
        QFETCH(int, qa);
        QFETCH(QString, prefix);

        const auto shown = page(jobRecord(u"on_way"_s, true, false));
        QCOMPARE(shown->fixLine(), u"Свежая геопозиция исполнителя сейчас недоступна."_s);
        const QDateTime observed(QDate(2026, 3, 5), QTime(7, 8, 9, 45));
        m_script->set(u"GET performers/jobs/j-1"_s, {{u"job"_s, QJsonObject::fromVariantMap(jobRecord(u"on_way"_s, true, false))}});
        m_script->set(u"GET performers/jobs/j-1/tracking"_s,
                      {{u"location"_s, QJsonObject{{u"lat"_s, 42.87}, {u"lon"_s, 74.6}, {u"accuracy"_s, 6.6},
                                                   {u"observed_at"_s, observed.toMSecsSinceEpoch()}, {u"qa"_s, qa}}}});
        QVERIFY(!waitVoid(shown->refreshVisibleData()));
        QCOMPARE(shown->fixLine(), prefix + u"2026-03-05 07:08:09.045"_s);
    }

    void aStaleStepShowsTheMessageUntilTheRefresh()
    {
        const auto shown = page(jobRecord(u"accepted"_s, false, true));
        m_script->fail(u"POST performers/jobs/j-1/transition"_s, 409, "job_stale");
        // Meanwhile the creator called it off.
        m_script->set(u"GET performers/jobs/j-1"_s,
                      {{u"job"_s, QJsonObject::fromVariantMap(jobRecord(u"cancelled"_s, false, true))}});
        m_script->set(u"GET performers/jobs/j-1/tracking"_s, {{u"location"_s, QJsonValue::Null}});
        const auto moved = wait(shown->transition(u"on_way"_s));
        QCOMPARE(moved.value, std::optional(false));
        QCOMPARE(shown->error(), u"Заявка изменилась. Дождитесь актуального состояния."_s);
        QCOMPARE(shown->title(), u"Принята"_s);
        QVERIFY(!shown->isBusy());
        QVERIFY(!waitVoid(shown->refreshVisibleData()));
        QCOMPARE(shown->title(), u"Отменена"_s);
        QVERIFY(shown->nextLabel().isEmpty());
        QVERIFY(!shown->canCancel());
    }

    void aStepSendsTheRevisionAndTakesTheAnswer()
    {
        const auto shown = page(jobRecord(u"on_way"_s, false, true));
        QVariantMap after = jobRecord(u"picked_up"_s, false, true);
        after.insert(u"revision"_s, u"4"_s);
        m_script->set(u"POST performers/jobs/j-1/transition"_s, {{u"job"_s, QJsonObject::fromVariantMap(after)}});
        m_script->set(u"GET performers/jobs/j-1"_s, {{u"job"_s, QJsonObject::fromVariantMap(after)}});
        m_script->set(u"GET performers/jobs/j-1/tracking"_s, {{u"location"_s, QJsonValue::Null}});
        shown->next();
        QTRY_COMPARE(shown->nextLabel(), u"Доставлена"_s);
        const RecordedRequest &posted = m_client.fake->requests().first();
        QCOMPARE(QJsonDocument::fromJson(posted.body).object(),
                 QJsonObject({{u"status"_s, u"picked_up"_s}, {u"revision"_s, u"3"_s}}));
    }
};

QTEST_MAIN(CourierJobPageTest)
#include "tst_courier_job_page.moc"
