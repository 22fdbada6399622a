// The staff of a business object: who may list, grant and revoke, the
// protection of the last owner, and account names read as sign-in reads them.

#include "service_process.h"

#include <QJsonArray>
#include <QTest>

using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

// Tests, against a running demo service, the member routes of a business object: who may list, add
// and remove members, and how account names are normalised. QtTest runs the private slots in the
// order they are declared, so initTestCase fills the shared tokens and object ids before the tests
// run. Each test puts back the staff it changes.
class ServiceMembersTest : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    // Created in initTestCase, because the port is only known once the service has started.
    std::unique_ptr<ServiceHttp> m_http;
    // Keyed by role name plus "outsider". A missing key returns an empty QString, so a misspelled
    // caller would send a request without a token.
    QHash<QString, QString> m_tokens;
    QString m_market;
    QString m_workshop;

    // Builds a relative route, for example "business/objects/<id>/members", with "/remove" added
    // for revoking.
    QString members(const QString &id) const { return u"business/objects/"_s + id + u"/members"_s; }

    QJsonArray list(const QString &id)
    {
        // Always reads as the owner, so assertions on the list do not depend on the caller being
        // tested. A missing "members" field turns into an empty array.
        return m_http->get(members(id), m_tokens.value(u"owner"_s)).json.value(u"members"_s).toArray();
    }

    // Matches the account text exactly, so the caller must pass the normalised form.
    QString roleOf(const QString &id, const QString &account)
    {
        for (const QJsonValue &member : list(id)) {
            if (member.toObject().value(u"account"_s).toString() == account)
                return member.toObject().value(u"role"_s).toString();
        }
        // An empty string for an absent account makes a later QCOMPARE against a role fail instead
        // of crashing.
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start({u"--demo"_s}), qPrintable(m_service.failure()));
        m_http = std::make_unique<ServiceHttp>(m_service.port());
        // Each demo role signs in with the same password, and every login must return a non-empty
        // token.
        for (const QString &role : {u"owner"_s, u"manager"_s, u"stock"_s, u"cashier"_s, u"viewer"_s}) {
            const QString token = m_http->login(role + u"@kovra.local"_s, u"kovra-demo"_s);
            QVERIFY(!token.isEmpty());
            m_tokens.insert(role, token);
        }
        // This account is a member of no object, which is why roleByAction expects 404 rather than
        // 403 for it.
        m_tokens.insert(u"outsider"_s, m_http->login(u"empty@kovra.local"_s, u"kovra-demo"_s));
        QVERIFY(!m_tokens.value(u"outsider"_s).isEmpty());
        const QJsonArray objects =
            m_http->get(u"business/objects"_s, m_tokens.value(u"owner"_s)).json.value(u"objects"_s).toArray();
        // The ids are taken by position, so the test relies on the server returning the objects in
        // a stable order.
        QCOMPARE(objects.size(), 3);
        m_market = objects.at(0).toObject().value(u"id"_s).toString();
        m_workshop = objects.at(2).toObject().value(u"id"_s).toString();
    }

    // Compares whole lists, so the listing order is checked as well as the membership and roles.
    void demoStaffInOrder()
    {
        QStringList shown;
        for (const QJsonValue &member : list(m_market))
            shown << member.toObject().value(u"account"_s).toString() + u":"_s + member.toObject().value(u"role"_s).toString();
        QCOMPARE(shown, QStringList({u"owner@kovra.local:owner"_s, u"manager@kovra.local:manager"_s,
                                     u"stock@kovra.local:stock"_s, u"cashier@kovra.local:cashier"_s,
                                     u"viewer@kovra.local:viewer"_s}));
    }

    // Every route is the owner's; others get "forbidden", strangers "not found".
    void roleByAction_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        // Three actions times six callers gives eighteen rows, and each row runs roleByAction
        // once.
        for (const QString &action : {u"list"_s, u"assign"_s, u"remove"_s}) {
            for (const QString &caller : {u"manager"_s, u"stock"_s, u"cashier"_s, u"viewer"_s})
                QTest::addRow("%s-%s", qPrintable(caller), qPrintable(action)) << caller << action << 403 << u"forbidden"_s;
            QTest::addRow("outsider-%s", qPrintable(action)) << u"outsider"_s << action << 404 << u"object_not_found"_s;
            // A successful call is expected to carry no error text, which is why the expected
            // error is an empty QString.
            QTest::addRow("owner-%s", qPrintable(action)) << u"owner"_s << action << 200 << QString();
        }
    }

    void roleByAction()
    {
        QFETCH(QString, caller);
        QFETCH(QString, action);
        QFETCH(int, status);
        QFETCH(QString, error);

        const QString token = m_tokens.value(caller);
        HttpResult result;
        if (action == u"list"_s) {
            result = m_http->get(members(m_market), token);
        } else if (action == u"assign"_s) {
            result = m_http->post(members(m_market), {{u"account"_s, u"+996555000111"_s}, {u"role"_s, u"viewer"_s}}, token);
        } else {
            // Something to revoke, put there by the owner.
            QCOMPARE(m_http->post(members(m_market), {{u"account"_s, u"+996555000111"_s}, {u"role"_s, u"viewer"_s}},
                                  m_tokens.value(u"owner"_s)).status, 200);
            // The owner's add just above makes sure there is a member to revoke, so a 403 here
            // comes from the permission check and not from a missing member.
            result = m_http->post(members(m_market) + u"/remove"_s, {{u"account"_s, u"+996555000111"_s}}, token);
        }
        QCOMPARE(result.status, status);
        QCOMPARE(result.error(), error);
        // Only the owner's list call returns 200, and the demo object always has staff, so an
        // empty array would mean the body was not filled in.
        if (status == 200 && action == u"list"_s)
            QVERIFY(!result.json.value(u"members"_s).toArray().isEmpty());
        // Leave the phone account out of the shop again.
        m_http->post(members(m_market) + u"/remove"_s, {{u"account"_s, u"+996555000111"_s}}, m_tokens.value(u"owner"_s));
    }

    void assigningChangesRoleAndNormalisesAccount()
    {
        const QString owner = m_tokens.value(u"owner"_s);
        // Typed as people type: capitals, spaces, a phone with separators.
        QCOMPARE(m_http->post(members(m_market), {{u"account"_s, u"  Viewer@KOVRA.local "_s}, {u"role"_s, u"cashier"_s}}, owner).status, 200);
        // Shows the server trims spaces and lowercases the account before matching it.
        QCOMPARE(roleOf(m_market, u"viewer@kovra.local"_s), u"cashier"_s);
        // Five is the demo staff size from demoStaffInOrder, which proves the stored member was
        // updated and no new one was added.
        QCOMPARE(list(m_market).size(), 5); // changed, not added
        // Puts the original role back so that later tests see the demo staff unchanged.
        QCOMPARE(m_http->post(members(m_market), {{u"account"_s, u"viewer@kovra.local"_s}, {u"role"_s, u"viewer"_s}}, owner).status, 200);

        // The spaces, brackets and dashes are removed, and roleOf finds the digits-only form on
        // the next line.
        QCOMPARE(m_http->post(members(m_workshop), {{u"account"_s, u"+996 (555) 000-111"_s}, {u"role"_s, u"stock"_s}}, owner).status, 200);
        QCOMPARE(roleOf(m_workshop, u"+996555000111"_s), u"stock"_s);
        // A second add for the same account changes its role. The phone account stays in the
        // workshop afterwards.
        QCOMPARE(m_http->post(members(m_workshop), {{u"account"_s, u"+996555000111"_s}, {u"role"_s, u"manager"_s}}, owner).status, 200);

        const HttpResult unknown =
            m_http->post(members(m_market), {{u"account"_s, u"nobody@kovra.local"_s}, {u"role"_s, u"viewer"_s}}, owner);
        QCOMPARE(unknown.status, 404);
        QCOMPARE(unknown.error(), u"account_not_found"_s);
        const HttpResult badRole =
            m_http->post(members(m_market), {{u"account"_s, u"viewer@kovra.local"_s}, {u"role"_s, u"boss"_s}}, owner);
        // Only the status is checked for an unknown role; the error code is not compared.
        QCOMPARE(badRole.status, 400);
    }

    void ownerIsNeverGrantedAndLastOwnerStays()
    {
        const QString owner = m_tokens.value(u"owner"_s);
        const HttpResult grant =
            m_http->post(members(m_market), {{u"account"_s, u"manager@kovra.local"_s}, {u"role"_s, u"owner"_s}}, owner);
        QCOMPARE(grant.status, 403);
        QCOMPARE(grant.error(), u"forbidden"_s);
        // Checks that the refused grant left the manager's role unchanged.
        QCOMPARE(roleOf(m_market, u"manager@kovra.local"_s), u"manager"_s);

        const HttpResult demote =
            m_http->post(members(m_market), {{u"account"_s, u"owner@kovra.local"_s}, {u"role"_s, u"viewer"_s}}, owner);
        QCOMPARE(demote.status, 403);
        QCOMPARE(demote.error(), u"forbidden"_s);
        // The uppercase account still matches the owner, so normalisation also applies to removal.
        const HttpResult remove = m_http->post(members(m_market) + u"/remove"_s, {{u"account"_s, u"OWNER@kovra.local"_s}}, owner);
        QCOMPARE(remove.status, 403);
        QCOMPARE(remove.error(), u"forbidden"_s);
        QCOMPARE(roleOf(m_market, u"owner@kovra.local"_s), u"owner"_s);

        // Revoking a member takes the object from their list.
        QCOMPARE(m_http->post(members(m_market) + u"/remove"_s, {{u"account"_s, u"cashier@kovra.local"_s}}, owner).status, 200);
        // The cashier belongs only to the market object, so after removal its object list is
        // empty.
        QVERIFY(m_http->get(u"business/objects"_s, m_tokens.value(u"cashier"_s)).json.value(u"objects"_s).toArray().isEmpty());
        // Removing someone who is not a member gives 404.
        QCOMPARE(m_http->post(members(m_market) + u"/remove"_s, {{u"account"_s, u"cashier@kovra.local"_s}}, owner).status, 404);
        // Adds the cashier back. Its place in the list may move, but demoStaffInOrder has already
        // run.
        QCOMPARE(m_http->post(members(m_market), {{u"account"_s, u"cashier@kovra.local"_s}, {u"role"_s, u"cashier"_s}}, owner).status, 200);
    }

    void catalogueReadsPageByStableOffset()
    {
        const QString path = u"business/objects/"_s + m_market + u"/products"_s;
        QStringList ids;
        QString next;
        int pages = 0;
        do {
            // The first request has no offset, and each later one sends the server's "next_offset"
            // as a query parameter.
            const HttpResult page = m_http->get(next.isEmpty() ? path : path + u"?offset="_s + next, m_tokens.value(u"viewer"_s));
            QCOMPARE(page.status, 200);
            for (const QJsonValue &product : page.json.value(u"products"_s).toArray()) {
                ids << product.toObject().value(u"id"_s).toString();
                // Purchase prices are not the viewer's to see.
                QVERIFY(!product.toObject().contains(u"purchase_cents"_s));
            }
            const QJsonValue offset = page.json.value(u"next_offset"_s);
            // A null "next_offset" ends the loop.
            next = offset.isNull() ? QString() : QString::number(offset.toInteger());
            ++pages;
        } while (!next.isEmpty() && pages < 10);
        // The catalogue must cover more than one page, or the paging would not be tested.
        QVERIFY(pages > 1);
        // The set is as large as the list only if no product id appeared on two pages.
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
        const HttpResult stock = m_http->get(path, m_tokens.value(u"stock"_s));
        // The stock role gets purchase prices, which the viewer above never sees.
        QVERIFY(stock.json.value(u"products"_s).toArray().first().toObject().contains(u"purchase_cents"_s));
    }
};

// Uses a QCoreApplication, with no GUI, to run the slots.
QTEST_GUILESS_MAIN(ServiceMembersTest)
#include "tst_service_members.moc"
