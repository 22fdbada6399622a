// A lost answer, end to end: the client's service client talks to the real
// service through a proxy that swallows the answers to a confirmation after
// the service has carried it out (Qt's own silent resend of the request
// included, which the service answers from its store too). The call fails as
// a network failure; sending the same request again with the same client key
// gets the stored result, never a stale-preview refusal, and changes nothing
// twice.

#include "dropping_proxy.h"
#include "service_process.h"

#include "client_fixture.h"
#include "coro_wait.h"
#include "core/order_api.h"

#include <QJsonArray>
#include <QTest>

using namespace kovra;
using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

namespace {

// Drives the client's OrderApi through a DroppingProxy to a real service started in demo mode,
// while a second, direct ServiceHttp connection creates products and pricing rules as the owner
// and reads back their state. Each test first gets a preview through the client, then tells the
// proxy to drop answers to the matching POST, sends the confirmation, and turns dropping off
// again. It then checks that the call failed with the no-connection message even though the
// service's products already show the change. Finally it resends the same request map, client key
// included, and expects the stored result with no further answers dropped. failureOf turns an
// awaited error into a code and message pair so that QCOMPARE can check it.
std::pair<QString, QString> failureOf(const std::exception_ptr &error)
{
    // An empty pointer means the call succeeded; the marker string keeps a success from ever
    // matching an expected failure pair.
    if (!error)
        return {u"<no failure>"_s, QString()};
    try {
        // Rethrowing is the only way to reach the exception's type and data from a
        // std::exception_ptr.
        std::rethrow_exception(error);
    } catch (const OrderApiException &e) {
        // A missing service code becomes an empty string, so a failure with no code, as a lost
        // answer gives, compares as (empty, message).
        return {e.code().value_or(QString()), e.message()};
    } catch (const std::exception &e) {
        // Other exceptions are tagged so they can never equal a pair built from an
        // OrderApiException.
        return {u"<other>"_s, QString::fromUtf8(e.what())};
    }
}

// The message the client gives when no answer arrives; both lost-answer checks expect it paired
// with an empty code.
const QString kNoConnection = u"Нет соединения с сервером. Проверьте интернет."_s;

} // namespace

// Built once in initTestCase and shared by both tests, which work on the same shop in order; the
// serial in newProduct keeps their products apart.
class SellingEndToEndTest : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    std::unique_ptr<ServiceHttp> m_http; // straight to the service, for setting up and looking
    // Forwards to the service's port and must be listening before m_api is built, because the
    // client's base URL uses the proxy's port.
    std::unique_ptr<DroppingProxy> m_proxy;
    std::unique_ptr<OrderApi> m_api;     // the client, through the proxy
    // Owner's token for the direct calls; the client signs in separately as the manager.
    QString m_ownerToken;
    // Id of the shop made in initTestCase; every object path is built under it.
    QString m_shop;

    // Prefixes a path with the shop, e.g. "/products" gives business/objects/<shop id>/products.
    QString o(const QString &path) const { return u"business/objects/"_s + m_shop + path; }

    QString newProduct(const QJsonObject &fields)
    {
        // Shared across calls, so the first product gets suffix 1 and the second suffix 2, keeping
        // names distinct within one run.
        static int serial = 0;
        QJsonObject body{{u"name"_s, u"Товар с потерянным ответом %1"_s.arg(++serial)}, {u"unit"_s, u"pcs"_s},
                         {u"listed"_s, false}};
        // Given fields override the defaults, so a caller can set prices or listed.
        for (auto it = fields.begin(); it != fields.end(); ++it)
            body.insert(it.key(), it.value());
        // Yields an empty id if the answer lacks product.id, since toString on an undefined value
        // gives an empty string.
        return m_http->post(o(u"/products"_s), body, m_ownerToken).json[u"product"_s][u"id"_s].toString();
    }

    QJsonObject product(const QString &id)
    {
        // Reads the whole list anew on each call so checks see the service's current state.
        for (const QJsonValue &p : m_http->get(o(u"/products"_s), m_ownerToken).json[u"products"_s].toArray()) {
            if (p[u"id"_s].toString() == id)
                return p.toObject();
        }
        // An empty object when the id is absent, so later field checks fail rather than crash.
        return {};
    }

    // Builds a proxy matcher for POSTs whose target ends with pathEnd and whose body contains
    // bodyPart.
    static DroppingProxy::Matcher post(const QByteArray &pathEnd, const QByteArray &bodyPart = {})
    {
        // Captures by value because the matcher is kept by the proxy after this call returns.
        return [pathEnd, bodyPart](const QByteArray &method, const QByteArray &target, const QByteArray &body) {
            return method == "POST" && target.endsWith(pathEnd) && body.contains(bodyPart);
        };
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start({u"--demo"_s}), qPrintable(m_service.failure()));
        m_http = std::make_unique<ServiceHttp>(m_service.port());
        m_ownerToken = m_http->login(u"owner@kovra.local"_s, u"kovra-demo"_s);
        QVERIFY(!m_ownerToken.isEmpty());
        // A new shop per run keeps the test's products out of the demo shops.
        m_shop = m_http->post(u"business/objects"_s, {{u"name"_s, u"Лавка потерянных ответов"_s}, {u"kind"_s, u"shop"_s}},
                              m_ownerToken)
                     .json[u"object"_s][u"id"_s]
                     .toString();
        QVERIFY(!m_shop.isEmpty());

        m_proxy = std::make_unique<DroppingProxy>(m_service.port());
        QVERIFY(m_proxy->listen());
        m_api = std::make_unique<OrderApi>(u"http://127.0.0.1:%1/kovra/api/"_s.arg(m_proxy->port()),
                                           std::make_shared<test::MemorySecretStore>());
        // A proxy that failed to pass something on shows in seconds, not minutes.
        m_api->setDeadlines(test::shortDeadlines(std::chrono::seconds(20)));
        // Signs the client in through the proxy before any dropping is set.
        QVERIFY(!test::wait(m_api->login(u"manager@kovra.local"_s, u"kovra-demo"_s)).error);
        // Adds the client's account to the new shop as manager, so its later requests can act on
        // this shop.
        QCOMPARE(m_http->post(o(u"/members"_s), {{u"account"_s, u"manager@kovra.local"_s}, {u"role"_s, u"manager"_s}},
                              m_ownerToken)
                     .status,
                 200);
    }

    void publicationConfirmAnswerLost()
    {
        // Priced at 1500, so it can be shown; the next product, priced at 0, is counted as
        // blocked.
        const QString ready = newProduct({{u"sale_cents"_s, 1500}});
        const QString unpriced = newProduct({{u"sale_cents"_s, 0}});
        QStringList ids{ready, unpriced};
        // Sorted once and reused, so the preview and every confirmation carry the same list.
        ids.sort();
        const QString path = o(u"/publication"_s);
        const auto preview = test::wait(m_api->request(
            path, QVariantMap{{u"action"_s, u"preview"_s}, {u"product_ids"_s, ids}, {u"listed"_s, true}}));
        QVERIFY(!preview.error);
        const QVariantMap confirm{{u"action"_s, u"confirm"_s},
                                  {u"product_ids"_s, ids},
                                  {u"listed"_s, true},
                                  {u"preview_digest"_s, preview.value->value(u"digest"_s)},
                                  {u"confirmed_ids"_s, preview.value->value(u"eligible_ids"_s)},
                                  {u"client_key"_s, u"publish-1700000000000000-12345"_s}};

        // Only confirmations are dropped; a preview to the same path still gets through.
        m_proxy->loseAnswers(post("/publication", "\"confirm\""));
        const auto lost = test::wait(m_api->request(path, confirm));
        // Dropping stops before the checks, so the stale and repeated requests below get their
        // answers.
        m_proxy->answerAgain();
        // Empty code plus the no-connection message: a network failure, not a refusal by the
        // service.
        QCOMPARE(failureOf(lost.error), std::make_pair(QString(), kNoConnection));
        // Qt may resend the request silently, so more than one answer can be dropped; the count is
        // kept to show later that the resend lost nothing.
        const int lostAnswers = m_proxy->dropped();
        QVERIFY(lostAnswers >= 1);
        // The service did the work, so the preview the client holds is stale now.
        QCOMPARE(product(ready)[u"listed"_s], QJsonValue(true));
        // Under a new key the same confirmation is refused as stale, as it
        // would have been without the key kept across the failure.
        QVariantMap newKey = confirm;
        newKey.insert(u"client_key"_s, u"publish-1700000000000001-54321"_s);
        const auto stale = test::wait(m_api->request(path, newKey));
        // A different key finds no stored result, and the preview no longer matches the products.
        QCOMPARE(failureOf(stale.error).first, u"publication_preview_stale"_s);

        // The very same map, with the original client key.
        const auto again = test::wait(m_api->request(path, confirm));
        QVERIFY(!again.error);
        QCOMPARE(again.value->value(u"confirmed_ids"_s).toStringList(), QStringList{ready});
        // changed 1 and unchanged 0 repeat the first run's outcome; a fresh run now would find the
        // product already listed.
        QCOMPARE(again.value->value(u"changed"_s).toInt(), 1);
        QCOMPARE(again.value->value(u"unchanged"_s).toInt(), 0);
        QCOMPARE(again.value->value(u"blocked_count"_s).toInt(), 1);
        // Equal to the earlier count: this answer passed straight through.
        QCOMPARE(m_proxy->dropped(), lostAnswers);
    }

    void pricingApplyAnswerLost()
    {
        // Read first so the settings update passes its expected_revision check.
        const QJsonValue revision = m_http->get(o(u"/pricing"_s), m_ownerToken).json[u"settings"_s][u"revision"_s];
        QCOMPARE(m_http->post(o(u"/pricing"_s),
                              {{u"enabled"_s, true}, {u"markup_percent"_s, u"15"_s}, {u"tax_percent"_s, u"5"_s},
                               {u"tax_name"_s, u"НДС"_s}, {u"expected_revision"_s, revision}},
                              m_ownerToken)
                     .status,
                 200);
        // Purchase prices of 1250 and 50 with no sale price, so the rules set their prices.
        const QString first = newProduct({{u"purchase_cents"_s, 1250}, {u"sale_cents"_s, 0}});
        const QString second = newProduct({{u"purchase_cents"_s, 50}, {u"sale_cents"_s, 0}});
        QStringList ids{first, second};
        ids.sort();
        const auto preview = test::wait(m_api->request(o(u"/pricing/preview"_s)));
        QVERIFY(!preview.error);
        const QVariantMap apply{{u"client_key"_s, u"pricing-1700000000000000-777"_s},
                                {u"preview_digest"_s, preview.value->value(u"digest"_s)},
                                {u"product_ids"_s, ids},
                                {u"convert_to_auto"_s, true}};

        // Matches on the path alone, since the apply body has no action field.
        m_proxy->loseAnswers(post("/pricing/apply"));
        // Counted before, because the first test has already dropped answers.
        const int lostBefore = m_proxy->dropped();
        const auto lost = test::wait(m_api->request(o(u"/pricing/apply"_s), apply));
        m_proxy->answerAgain();
        QCOMPARE(failureOf(lost.error), std::make_pair(QString(), kNoConnection));
        QVERIFY(m_proxy->dropped() > lostBefore);
        // 1250 plus 15 % is 1437.5, plus 5 % is 1509.375, stored as 1509; 50 gives 57.5, then
        // 60.375, stored as 60.
        QCOMPARE(product(first)[u"sale_cents"_s].toInteger(), 1509);
        QCOMPARE(product(second)[u"sale_cents"_s].toInteger(), 60);

        const auto again = test::wait(m_api->request(o(u"/pricing/apply"_s), apply));
        QVERIFY(!again.error);
        // The stored answer holds only "applied", here 2 for the two products.
        QCOMPARE(again.value->keys(), QStringList{u"applied"_s});
        QCOMPARE(again.value->value(u"applied"_s).toInt(), 2);
        // convert_to_auto took effect during the lost call.
        QCOMPARE(product(first)[u"pricing_mode"_s].toString(), u"auto"_s);
    }
};

// GUILESS: the test needs an event loop but no widgets.
QTEST_GUILESS_MAIN(SellingEndToEndTest)
#include "tst_selling_e2e.moc"
