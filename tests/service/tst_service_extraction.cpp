// The extraction endpoint through the real service: the answer's shape as
// the client decodes it strictly, the text's length in code points, who may
// call it, and the hourly limit of each account.

#include "service_process.h"

#include <QJsonArray>
#include <QTest>

using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

// One service process and one HTTP helper serve every test. m_owner is a token obtained once in
// initTestCase and reused by the tests of shape and length.
class ServiceExtractionTest : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    std::unique_ptr<ServiceHttp> m_http;
    QString m_owner;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start({u"--demo"_s}), qPrintable(m_service.failure()));
        m_http = std::make_unique<ServiceHttp>(m_service.port());
        // login gives back the bearer token. An empty one ends the case here, before any test
        // depends on it.
        m_owner = m_http->login(u"owner@kovra.local"_s, u"kovra-demo"_s);
        QVERIFY(!m_owner.isEmpty());
    }

    void answersEverythingTheClientReads()
    {
        // The text is sent with blanks around it; the evidence quotes below show that the reading
        // works on its words.
        const HttpResult answer =
            m_http->post(u"extract"_s, {{u"text"_s, u"  Нужна лазерная резка стали толщиной 3 мм, 20 деталей, Бишкек, к пятнице "_s}},
                         m_owner);
        QCOMPARE(answer.status, 200);
        const QJsonObject values = answer.json.value(u"values"_s).toObject();
        // All six values are compared at once. Numbers come back as JSON numbers, not texts, and
        // the deadline keeps its wording.
        QCOMPARE(values, (QJsonObject{{u"service"_s, u"laser_cutting"_s},
                                      {u"material"_s, u"сталь"_s},
                                      {u"thickness_mm"_s, 3},
                                      {u"quantity"_s, 20},
                                      {u"city"_s, u"Бишкек"_s},
                                      {u"deadline"_s, u"к пятнице"_s}}));
        QVERIFY(answer.json.value(u"evidence"_s).isObject());
        // Evidence maps a value's key to the piece of text it was read from.
        QCOMPARE(answer.json.value(u"evidence"_s).toObject().value(u"thickness_mm"_s).toString(), u"толщиной 3 мм"_s);
        // The three lists must be arrays even when the text gives them nothing to hold.
        for (const QString &list : {u"questions"_s, u"dimensions"_s, u"ranges"_s})
            QVERIFY2(answer.json.value(list).isArray(), qPrintable(list));
        QCOMPARE(answer.json.value(u"intent"_s).toString(), u"order"_s);
        QCOMPARE(answer.json.value(u"ready_for_matching"_s), QJsonValue(true));

        // Nothing found is null, never a missing key; lists hold records.
        const HttpResult vague = m_http->post(u"extract"_s, {{u"text"_s, u"Нужно 5–7 штук, диаметр 40 мм"_s}}, m_owner);
        // This text names no service, material, city or deadline. It only gives a range and a
        // measurement, so the values stay empty while the lists fill.
        QCOMPARE(vague.status, 200);
        const QJsonObject vagueValues = vague.json.value(u"values"_s).toObject();
        // Exactly six keys, each present with null. The client decodes the shape strictly, so an
        // absent key would differ from a null one.
        QCOMPARE(vagueValues.size(), 6);
        for (const QString &key : {u"service"_s, u"material"_s, u"thickness_mm"_s, u"quantity"_s, u"city"_s, u"deadline"_s})
            QVERIFY2(vagueValues.contains(key) && vagueValues.value(key).isNull(), qPrintable(key));
        // A range and a dimension are each an object holding the quote they came from.
        QCOMPARE(vague.json.value(u"ranges"_s).toArray(), (QJsonArray{QJsonObject{{u"quote"_s, u"5–7 штук"_s}}}));
        QCOMPARE(vague.json.value(u"dimensions"_s).toArray(), (QJsonArray{QJsonObject{{u"quote"_s, u"диаметр 40 мм"_s}}}));
        const QJsonArray questions = vague.json.value(u"questions"_s).toArray();
        QVERIFY(!questions.isEmpty());
        for (const QJsonValue &question : questions)
            QVERIFY(question.toObject().value(u"question"_s).isString());
        // With nothing in the values the answer is not ready for matching, and questions ask for
        // what is missing.
        QCOMPARE(vague.json.value(u"ready_for_matching"_s), QJsonValue(false));
    }

    // The text limit is 1000 code points after trimming. An emoji is two UTF-16 units, so 1000
    // emoji are 2000 units and still pass, while 1001 fail. 999 emoji plus a letter make exactly
    // 1000. Blanks around 1000 letters do not count toward the limit.
    void textLength_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        const QString smile = u"🙂"_s; // two UTF-16 units, one code point
        QTest::newRow("1000 emoji") << QJsonObject{{u"text"_s, smile.repeated(1000)}} << 200 << QString();
        QTest::newRow("1001 emoji") << QJsonObject{{u"text"_s, smile.repeated(1001)}} << 400 << u"invalid_text"_s;
        QTest::newRow("999 emoji and a letter")
            << QJsonObject{{u"text"_s, smile.repeated(999) + u"я"_s}} << 200 << QString();
        QTest::newRow("1000 letters inside spaces")
            << QJsonObject{{u"text"_s, u"  "_s + QString(1000, u'я') + u"\n "_s}} << 200 << QString();
        QTest::newRow("one letter") << QJsonObject{{u"text"_s, u"я"_s}} << 200 << QString();
        // An empty or blank text is a present but unusable field, answered invalid_text. A missing
        // field or a number is a malformed request, answered invalid_request.
        QTest::newRow("empty") << QJsonObject{{u"text"_s, QString()}} << 400 << u"invalid_text"_s;
        QTest::newRow("spaces only") << QJsonObject{{u"text"_s, u" \t\n "_s}} << 400 << u"invalid_text"_s;
        QTest::newRow("no text") << QJsonObject{} << 400 << u"invalid_request"_s;
        QTest::newRow("text not a text") << QJsonObject{{u"text"_s, 12}} << 400 << u"invalid_request"_s;
    }

    // Each row posts one body with the shared owner token and checks the status and the error
    // code. error() is expected empty on success.
    void textLength()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        const HttpResult answer = m_http->post(u"extract"_s, body, m_owner);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.error(), error);
        // An accepted text, however odd, still gets the full six-key values object.
        if (status == 200)
            QCOMPARE(answer.json.value(u"values"_s).toObject().size(), 6);
    }

    // Without a token the endpoint asks for login. The temporary-password account is stopped for
    // the password change, as every other business call is.
    void signedInOnly()
    {
        const QJsonObject body{{u"text"_s, u"Нужна сварка"_s}};
        QCOMPARE(m_http->post(u"extract"_s, body).error(), u"login_required"_s);
        const QString temporary = m_http->login(u"temp@kovra.local"_s, u"kovra-temp"_s);
        QCOMPARE(m_http->post(u"extract"_s, body, temporary).error(), u"password_change_required"_s);
    }

    // 30 readings an hour for each account; refused texts are not counted.
    void hourlyLimit()
    {
        // Two separate accounts are used, so that exhausting one account's hour leaves the other
        // untouched.
        const QString viewer = m_http->login(u"viewer@kovra.local"_s, u"kovra-demo"_s);
        const QString cashier = m_http->login(u"cashier@kovra.local"_s, u"kovra-demo"_s);
        // A refused text is sent first. If it were counted, the thirtieth reading below would be
        // refused.
        QCOMPARE(m_http->post(u"extract"_s, {{u"text"_s, QString()}}, viewer).error(), u"invalid_text"_s);
        // Each text names a different number, and the answer's quantity must equal it. This proves
        // every one of the thirty was really read.
        for (int i = 1; i <= 30; ++i) {
            const HttpResult answer =
                m_http->post(u"extract"_s, {{u"text"_s, u"Нужна сварка %1 опор в Оше"_s.arg(i)}}, viewer);
            QCOMPARE(answer.status, 200);
            QCOMPARE(answer.json.value(u"values"_s).toObject().value(u"quantity"_s).toInteger(), i);
        }
        // The thirty-first reading within the hour is refused with status 429 and hourly_limit.
        const HttpResult refused = m_http->post(u"extract"_s, {{u"text"_s, u"Нужна сварка"_s}}, viewer);
        QCOMPARE(refused.status, 429);
        QCOMPARE(refused.error(), u"hourly_limit"_s);
        // The cashier's own count starts at zero, so the limit is kept per account.
        QCOMPARE(m_http->post(u"extract"_s, {{u"text"_s, u"Нужна сварка"_s}}, cashier).status, 200);
    }
};

// The test needs no GUI application; an event loop for the requests is enough.
QTEST_GUILESS_MAIN(ServiceExtractionTest)
#include "tst_service_extraction.moc"
