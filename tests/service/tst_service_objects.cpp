// Business objects: who sees and may change what, creating objects with their
// validation, and the service-wide name check.

#include "service_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

namespace {

// Name of the demo object that the role tests look up by exact match; the lookalike and name-check
// tests also treat it as the taken name to collide with.
const QString kMarket = u"Ковра Маркет"_s;

// Scans the list in order and returns the first entry whose name equals the given text exactly,
// case included; with no match it returns an empty object, which callers read as "not listed" and
// whose id then comes out empty.
QJsonObject findByName(const QJsonArray &objects, const QString &name)
{
    for (const QJsonValue &object : objects) {
        if (object.toObject().value(u"name"_s).toString() == name)
            return object.toObject();
    }
    return {};
}

// Builds the relative path of the name check. The name is percent-encoded before it enters the
// query, so spaces, '&', '=' or '+' in a typed name cannot split or change the query; the exclude
// id goes in as given, and an empty one still adds an empty exclude item.
QString namesPath(const QString &name, const QString &exclude)
{
    QUrlQuery query;
    query.addQueryItem(u"name"_s, QString::fromLatin1(QUrl::toPercentEncoding(name)));
    query.addQueryItem(u"exclude"_s, exclude);
    return u"business/names?"_s + query.toString(QUrl::FullyEncoded);
}

// A create body with every field filled in and valid, so each data row changes only the name, the
// kind or one field, and any refusal comes from that change. Kind defaults to shop and the
// patronymic is left empty.
QJsonObject newObject(const QString &name, const QString &kind = u"shop"_s)
{
    return {{u"name"_s, name},
            {u"kind"_s, kind},
            {u"available"_s, true},
            {u"description"_s, u"Описание"_s},
            {u"address"_s, u"г. Ош, ул. Ленина, 1"_s},
            {u"contact"_s, u"+996 555 123 456"_s},
            {u"services"_s, u"Доставка"_s},
            {u"tags"_s, u"тест"_s},
            {u"owner_last_name"_s, u"Иванова"_s},
            {u"owner_first_name"_s, u"Айгуль"_s},
            {u"owner_patronymic"_s, QString()}};
}

} // namespace

// One demo service process serves every test function, and nothing is reset between them. Objects
// created by one row stay for the next, so names used for creation must be unique across all rows
// and must not resemble a demo object unless a conflict is the point.
class ServiceObjectsTest : public QObject
{
    Q_OBJECT

private slots:
    // Logs in one account per role with the demo password and keeps its token under the role key,
    // then reads the market as its owner to learn its id; later tests depend on both.
    void initTestCase()
    {
        QVERIFY2(m_service.start({u"--demo"_s}), qPrintable(m_service.failure()));
        m_http = std::make_unique<ServiceHttp>(m_service.port());
        // The phone account belongs to another object only.
        const QStringList accounts = {u"owner@kovra.local"_s, u"manager@kovra.local"_s, u"stock@kovra.local"_s,
                                      u"cashier@kovra.local"_s, u"viewer@kovra.local"_s, u"+996555000111"_s};
        const QStringList roles = {u"owner"_s, u"manager"_s, u"stock"_s, u"cashier"_s, u"viewer"_s, u"outsider"_s};
        // accounts and roles are paired by index, so the two lists must keep the same length and
        // order.
        for (qsizetype i = 0; i < accounts.size(); ++i) {
            const QString token = m_http->login(accounts.at(i), u"kovra-demo"_s);
            QVERIFY2(!token.isEmpty(), qPrintable(accounts.at(i)));
            m_tokens.insert(roles.at(i), token);
        }
        const HttpResult list = m_http->get(u"business/objects"_s, m_tokens.value(u"owner"_s));
        QCOMPARE(list.status, 200);
        m_market = findByName(list.json.value(u"objects"_s).toArray(), kMarket);
        // A market missing from the owner's list gives an empty object and so an empty id, which
        // stops the run here instead of in every role row.
        QVERIFY(!m_market.value(u"id"_s).toString().isEmpty());
    }

    // Only the first three names are compared, so objects listed after them do not affect the
    // result.
    void demoObjectsInOrder()
    {
        const HttpResult list = m_http->get(u"business/objects"_s, m_tokens.value(u"owner"_s));
        QStringList names;
        for (const QJsonValue &object : list.json.value(u"objects"_s).toArray())
            names.append(object.toObject().value(u"name"_s).toString());
        QCOMPARE(names.mid(0, 3), (QStringList{kMarket, u"Склад Восток"_s, u"Мастерская Ала-Тоо"_s}));
    }

    // Each role gets three rows: list, edit and name check. The expected answer follows from two
    // facts per role: member (the market shows in its list) and manages (may change it). A manager
    // gets 200, a member who does not manage gets 403 forbidden, and a non-member gets 404
    // object_not_found, so the market's existence stays hidden from it. For example, cashier is a
    // member that does not manage, so its edit and name-check rows expect 403 and forbidden.
    void roleActions_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("ownerNames");

        struct Expectation { const char *role; bool member; bool manages; };
        const Expectation expectations[] = {
            {"owner", true, true},   {"manager", true, true}, {"stock", true, false},
            {"cashier", true, false}, {"viewer", true, false}, {"outsider", false, false},
        };
        for (const Expectation &e : expectations) {
            const QString role = QString::fromLatin1(e.role);
            // Listing answers 200 to every role; who may see the market shows only in whether it
            // is listed, which the listed column carries.
            QTest::addRow("%s / list", e.role) << role << u"list"_s << 200 << QString() << e.member << e.manages;
            const int status = e.manages ? 200 : (e.member ? 403 : 404);
            const QString error = e.manages ? QString() : (e.member ? u"forbidden"_s : u"object_not_found"_s);
            QTest::addRow("%s / edit", e.role) << role << u"edit"_s << status << error << e.member << e.manages;
            // The name check passes the market's id as exclude, so it is held to the same rights
            // as an edit.
            QTest::addRow("%s / name check", e.role) << role << u"names"_s << status << error << e.member << e.manages;
        }
    }

    void roleActions()
    {
        QFETCH(QString, role);
        QFETCH(QString, action);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(bool, listed);
        QFETCH(bool, ownerNames);
        const QString token = m_tokens.value(role);
        const QString id = m_market.value(u"id"_s).toString();

        if (action == u"list"_s) {
            const HttpResult result = m_http->get(u"business/objects"_s, token);
            QCOMPARE(result.status, status);
            const QJsonObject market = findByName(result.json.value(u"objects"_s).toArray(), kMarket);
            // A non-member's list simply lacks the market, so an empty lookup result must match
            // listed being false.
            QCOMPARE(!market.isEmpty(), listed);
            if (listed) {
                // The role reported with the object is the caller's own and must equal the role
                // key used by this test.
                QCOMPARE(market.value(u"role"_s).toString(), role);
                // The three owner name fields are part of the object only for roles that manage
                // it; other members see the object without them.
                QCOMPARE(market.contains(u"owner_last_name"_s), ownerNames);
                QCOMPARE(market.contains(u"owner_first_name"_s), ownerNames);
                QCOMPARE(market.contains(u"owner_patronymic"_s), ownerNames);
                QCOMPARE(market.value(u"kind"_s).toString(), u"shop"_s);
            }
        } else if (action == u"edit"_s) {
            // The owner's copy of the market serves as a complete body: id and role are removed so
            // that only the object's fields remain, and the description is the one field changed.
            QJsonObject body = m_market;
            body.remove(u"id"_s);
            body.remove(u"role"_s);
            // Putting the role into the text gives each row its own description, so a refused edit
            // cannot leave behind text that happens to equal what an earlier row stored.
            const QString description = u"Изменено: "_s + role;
            body.insert(u"description"_s, description);
            const HttpResult result = m_http->post(u"business/objects/"_s + id, body, token);
            QCOMPARE(result.status, status);
            QCOMPARE(result.error(), error);
            // The result is read back as the owner, who always sees the market. This shows that a
            // refused edit changed nothing and that a successful one stored the text.
            const HttpResult after = m_http->get(u"business/objects"_s, m_tokens.value(u"owner"_s));
            const QJsonObject market = findByName(after.json.value(u"objects"_s).toArray(), kMarket);
            QCOMPARE(market.value(u"description"_s).toString() == description, status == 200);
            if (status == 200) {
                // The response returns the edited object as the caller sees it, with the caller's
                // role.
                QCOMPARE(result.json.value(u"object"_s).toObject().value(u"role"_s).toString(), role);
                QCOMPARE(result.json.value(u"object"_s).toObject().value(u"description"_s).toString(), description);
            }
        } else {
            // The name sent is the market's own name in capitals, which the service treats as the
            // same name. Because the market's id is excluded, that name must come back as
            // available to roles allowed to run the check.
            const HttpResult result = m_http->get(namesPath(kMarket.toUpper(), id), token);
            QCOMPARE(result.status, status);
            QCOMPARE(result.error(), error);
            if (status == 200)
                QCOMPARE(result.json.value(u"available"_s), QJsonValue(true));
        }
    }

    void createObject_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        // Builds a valid body for the name, then removes key when value is undefined or otherwise
        // overwrites it, so one helper covers both missing and wrongly typed fields.
        const auto with = [](const QString &name, const QString &key, const QJsonValue &value) {
            QJsonObject body = newObject(name);
            if (value.isUndefined())
                body.remove(key);
            else
                body.insert(key, value);
            return body;
        };
        QTest::newRow("shop") << newObject(u"Чайхана Бишкек"_s) << 200 << QString();
        QTest::newRow("factory") << newObject(u"Завод Кант"_s, u"factory"_s) << 200 << QString();
        QTest::newRow("production") << newObject(u"Цех № 2"_s, u"production"_s) << 200 << QString();
        // Accepted names are 2 to 100 characters inclusive: the rows for 2 and 100 pass, and those
        // for 1 and 101 fail.
        QTest::newRow("name of 100 characters") << newObject(QString(100, u'Я')) << 200 << QString();
        QTest::newRow("name of two characters") << newObject(u"Ак"_s) << 200 << QString();
        QTest::newRow("unknown kind") << newObject(u"Лавка 1"_s, u"store"_s) << 400 << u"invalid_kind"_s;
        QTest::newRow("kind missing") << with(u"Лавка 2"_s, u"kind"_s, QJsonValue::Undefined) << 400 << u"invalid_kind"_s;
        // The spaces around the letter are trimmed before counting, which leaves one character, so
        // this name is refused as too short rather than accepted as three characters.
        QTest::newRow("name of one character") << newObject(u" Я "_s) << 400 << u"invalid_name"_s;
        QTest::newRow("name of 101 characters") << newObject(QString(101, u'Я')) << 400 << u"invalid_name"_s;
        QTest::newRow("name of spaces") << newObject(u"     "_s) << 400 << u"invalid_name"_s;
        QTest::newRow("name with a control character") << newObject(u"Лавка\u0007 3"_s) << 400 << u"invalid_name"_s;
        // An empty name is passed here only because the name key is then removed or replaced by a
        // number.
        QTest::newRow("name missing") << with(QString(), u"name"_s, QJsonValue::Undefined) << 400 << u"invalid_name"_s;
        QTest::newRow("name not text") << with(QString(), u"name"_s, 42) << 400 << u"invalid_name"_s;
        // A taken name matches regardless of case and of extra or doubled spaces, and the clash is
        // reported as 409 rather than as a validation error.
        QTest::newRow("taken name in capitals") << newObject(u"КОВРА МАРКЕТ"_s) << 409 << u"name_taken"_s;
        QTest::newRow("taken name, other spacing") << newObject(u"  ковра   маркет "_s) << 409 << u"name_taken"_s;
        // A description of 4001 characters is over the limit and is reported as invalid_text.
        QTest::newRow("description too long") << with(u"Лавка 4"_s, u"description"_s, QString(4001, u'ж')) << 400
                                              << u"invalid_text"_s;
        // A field of the wrong type fails as a malformed request, not as invalid text.
        QTest::newRow("available not a boolean") << with(u"Лавка 5"_s, u"available"_s, u"yes"_s) << 400
                                                 << u"invalid_request"_s;
    }

    // Creates the row's body as the manager and checks the answer, then compares the list before
    // and after. A refused row must leave the count unchanged, and an accepted row must add
    // exactly the returned object at the end.
    void createObject()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        const QString token = m_tokens.value(u"manager"_s);
        // The manager's list also holds objects it created in earlier rows, because the creator
        // becomes their owner, so only the change in size is checked.
        const int before = m_http->get(u"business/objects"_s, token).json.value(u"objects"_s).toArray().size();

        const HttpResult result = m_http->post(u"business/objects"_s, body, token);
        // If the status is wrong, the service's reply body becomes the failure message.
        QVERIFY2(result.status == status, result.body.constData());
        QCOMPARE(result.error(), error);

        const QJsonArray after = m_http->get(u"business/objects"_s, token).json.value(u"objects"_s).toArray();
        if (status != 200) {
            QCOMPARE(after.size(), before);
            return;
        }
        const QJsonObject object = result.json.value(u"object"_s).toObject();
        QVERIFY(!object.value(u"id"_s).toString().isEmpty());
        // The stored name is the input with whitespace trimmed and each run of spaces collapsed to
        // one, which simplified() reproduces; for names without extra spaces the two are equal.
        QCOMPARE(object.value(u"name"_s).toString(), body.value(u"name"_s).toString().simplified());
        QCOMPARE(object.value(u"kind"_s), body.value(u"kind"_s));
        // Whoever creates an object becomes its owner, here even though the creator only manages
        // the market.
        QCOMPARE(object.value(u"role"_s).toString(), u"owner"_s);
        QCOMPARE(object.value(u"available"_s), QJsonValue(true));
        QCOMPARE(object.value(u"owner_last_name"_s), body.value(u"owner_last_name"_s));
        QCOMPARE(object.value(u"owner_patronymic"_s).toString(), QString());
        // A new object has no logo or cover yet, so these keys are absent rather than empty.
        QVERIFY(!object.contains(u"logo_url"_s));
        QVERIFY(!object.contains(u"cover_url"_s));
        // The newest object comes last.
        QCOMPARE(after.size(), before + 1);
        // The listed entry must equal the creation answer field for field.
        QCOMPARE(after.last().toObject(), object);
    }

    // Names as JSON source text, so that escapes (a lone surrogate among
    // them) reach the service exactly as written. A name that only looks like
    // a taken one is taken; hidden characters are refused; the length counts
    // what a reader sees.
    void unusualNames_data()
    {
        QTest::addColumn<QByteArray>("jsonName");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        // One letter written as two code points. Repeated 100 and 101 times, it shows whether the
        // 100 limit counts letters or code points.
        const QByteArray combined = QByteArray("\\u0438\\u0306");
        // Each lookalike row must be refused as name_taken, and unusualNames then checks that the
        // name check reports the market as the match.
        QTest::newRow("Latin letters among Cyrillic") << QByteArray("K\\u043e\\u0432pa Map\\u043ae\\u0442") << 409 << u"name_taken"_s;
        QTest::newRow("all Latin capitals") << QByteArray("KOBPA MAPKET") << 409 << u"name_taken"_s;
        QTest::newRow("Greek capital Mu") << QByteArray("\\u041a\\u043e\\u0432\\u0440\\u0430 \\u039c\\u0430\\u0440\\u043a\\u0435\\u0442") << 409 << u"name_taken"_s;
        QTest::newRow("full-width letters") << QByteArray("\\uff2b\\uff2f\\uff22\\uff30\\uff21 \\uff2d\\uff21\\uff30\\uff2b\\uff25\\uff34") << 409 << u"name_taken"_s;
        QTest::newRow("zero-width space inside") << QByteArray("\\u041a\\u043e\\u0432\\u0440\\u0430\\u200b\\u041c\\u0430\\u0440\\u043a\\u0435\\u0442") << 400 << u"invalid_name"_s;
        QTest::newRow("only zero-width spaces") << QByteArray("\\u200b\\u200b\\u200b") << 400 << u"invalid_name"_s;
        QTest::newRow("only Hangul fillers") << QByteArray("\\u3164\\u3164\\u3164") << 400 << u"invalid_name"_s;
        QTest::newRow("only blank Braille") << QByteArray("\\u2800\\u2800\\u2800") << 400 << u"invalid_name"_s;
        QTest::newRow("right-to-left override") << QByteArray("\\u202e\\u0410\\u043a\\u0441\\u0443") << 400 << u"invalid_name"_s;
        QTest::newRow("unpaired surrogate") << QByteArray("\\u0410\\u043a \\ud800") << 400 << u"invalid_name"_s;
        QTest::newRow("unassigned code point") << QByteArray("\\u0410\\u043a \\u0378") << 400 << u"invalid_name"_s;
        QTest::newRow("escape sequence") << QByteArray("\\u0410\\u043a\\u001b[2J") << 400 << u"invalid_name"_s;
        // 100 such letters make 200 code points yet are accepted, while 101 letters are refused:
        // the limit applies to the letters a reader sees.
        QTest::newRow("100 letters of two code points each") << combined.repeated(100) << 200 << QString();
        QTest::newRow("101 letters of two code points each") << combined.repeated(101) << 400 << u"invalid_name"_s;
        // A Latin name that shares letters with the market's name but does not look like it is no
        // conflict.
        QTest::newRow("Latin name that only shares letters") << QByteArray("Kovra Market") << 200 << QString();
    }

    void unusualNames()
    {
        QFETCH(QByteArray, jsonName);
        QFETCH(int, status);
        QFETCH(QString, error);
        const QString token = m_tokens.value(u"manager"_s);
        // The body is assembled as text so the escapes reach the service unparsed, and send is
        // given the full path. jsonName must therefore contain no quote or backslash beyond its
        // escapes.
        const HttpResult result =
            m_http->send("POST", u"/kovra/api/business/objects"_s,
                         R"({"kind":"shop","name":")" + jsonName + R"("})",
                         kJsonHeaders + QList<QPair<QByteArray, QByteArray>>{{"Authorization", "Bearer " + token.toLatin1()}});
        QVERIFY2(result.status == status, result.body.constData());
        QCOMPARE(result.error(), error);
        // Only conflicts are checked further; rows that are refused as invalid or accepted stop
        // here.
        if (status != 409)
            return;
        // The name check says the same, and shows the name it looks like.
        const QString typed = QJsonDocument::fromJson(R"({"n":")" + jsonName + R"("})").object().value(u"n"_s).toString();
        const HttpResult check = m_http->get(namesPath(typed, QString()), token);
        QCOMPARE(check.json.value(u"available"_s), QJsonValue(false));
        // The first match must be the market, the name the lookalike resembles.
        QCOMPARE(check.json.value(u"matches"_s).toArray().first().toObject().value(u"name"_s).toString(), kMarket);
    }

    void nameCheck_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("excludeItself");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QStringList>("firstMatches");

        // Ковра is created by nameCheck itself. Its exact name and the market's name, which begins
        // with it, both come back as matches, with the exact one first.
        QTest::newRow("same name") << u"Ковра"_s << false << 200 << false << QStringList{u"Ковра"_s, kMarket};
        QTest::newRow("capitals") << u"КОВРА"_s << false << 200 << false << QStringList{u"Ковра"_s, kMarket};
        // With its own id excluded, the object no longer blocks the name, so the name is
        // available. The market still appears as a similar name but does not make it taken.
        QTest::newRow("capitals, the object itself") << u"КОВРА"_s << true << 200 << true << QStringList{kMarket};
        QTest::newRow("longer name") << u"Ковра Маркет Плюс"_s << false << 200 << true
                                     << QStringList{kMarket, u"Ковра"_s};
        QTest::newRow("Latin in capitals") << u"TAMGA SHOP"_s << false << 200 << false << QStringList{u"Tamga Shop"_s};
        // An empty expected list compares no prefix, so this row checks availability only.
        QTest::newRow("nothing alike") << u"Кофейня у фонтана"_s << false << 200 << true << QStringList{};
        // One character is below the two-character minimum and is refused before any matching.
        QTest::newRow("one character") << u"К"_s << false << 400 << false << QStringList{};
    }

    // Runs the name check as the viewer and creates the two objects it compares against on first
    // use, so later rows reuse the same ids. Matches are capped at five and each carries an id;
    // only the leading names that the row lists are compared.
    void nameCheck()
    {
        QFETCH(QString, name);
        QFETCH(bool, excludeItself);
        QFETCH(int, status);
        QFETCH(bool, available);
        QFETCH(QStringList, firstMatches);
        const QString token = m_tokens.value(u"viewer"_s);
        // The viewer creates this object and so owns it, which lets it exclude the object's id,
        // unlike the market's id in roleActions.
        const QString ownId = createOnce(u"Ковра"_s, token);
        createOnce(u"Tamga Shop"_s, token);

        const HttpResult result = m_http->get(namesPath(name, excludeItself ? ownId : QString()), token);
        QVERIFY2(result.status == status, result.body.constData());
        if (status != 200) {
            QCOMPARE(result.error(), u"invalid_name"_s);
            return;
        }
        QCOMPARE(result.json.value(u"available"_s), QJsonValue(available));
        const QJsonArray matches = result.json.value(u"matches"_s).toArray();
        QVERIFY(matches.size() <= 5);
        QStringList names;
        for (const QJsonValue &match : matches) {
            QVERIFY(!match.toObject().value(u"id"_s).toString().isEmpty());
            names.append(match.toObject().value(u"name"_s).toString());
        }
        // Only as many leading names as the row expects are compared.
        QCOMPARE(names.mid(0, firstMatches.size()), firstMatches);
        // An excluded object is also left out of the matches.
        if (excludeItself)
            QVERIFY(!names.contains(u"Ковра"_s));
    }

    void updateObject_data()
    {
        QTest::addColumn<QJsonObject>("change");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("nameAfter");

        // An object's own name in different case does not clash with itself, and the new spelling
        // is stored as sent.
        QTest::newRow("own name in other case") << QJsonObject{{u"name"_s, u"МАСТЕРСКАЯ ала-тоо"_s}} << 200
                                               << QString() << u"МАСТЕРСКАЯ ала-тоо"_s;
        // Another demo object's name in lower case is taken, and the stored name stays as reset.
        QTest::newRow("another object's name") << QJsonObject{{u"name"_s, u"склад восток"_s}} << 409
                                              << u"name_taken"_s << u"Мастерская Ала-Тоо"_s;
        // The kind cannot be changed to a different value; the workshop stays a workshop.
        QTest::newRow("another kind") << QJsonObject{{u"kind"_s, u"shop"_s}} << 400 << u"invalid_kind"_s
                                     << u"Мастерская Ала-Тоо"_s;
        // Sending the current kind again is accepted, so a full form can be resent with a new
        // name.
        QTest::newRow("same kind, new name") << QJsonObject{{u"kind"_s, u"workshop"_s}, {u"name"_s, u"Ала-Тоо Мебель"_s}}
                                            << 200 << QString() << u"Ала-Тоо Мебель"_s;
        QTest::newRow("not available") << QJsonObject{{u"available"_s, false}} << 200 << QString()
                                      << u"Мастерская Ала-Тоо"_s;
    }

    // Works on the only object the outsider's account manages. Each row first resets name and
    // availability, so a rename or hiding from an earlier row does not carry over, then applies
    // the partial change and reads the object back.
    void updateObject()
    {
        QFETCH(QJsonObject, change);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(QString, nameAfter);
        // The phone account manages the workshop.
        const QString token = m_tokens.value(u"outsider"_s);
        const QJsonArray objects = m_http->get(u"business/objects"_s, token).json.value(u"objects"_s).toArray();
        // The account must see exactly one object; otherwise first() could pick a different one.
        QCOMPARE(objects.size(), 1);
        const QJsonObject workshop = objects.first().toObject();
        const QString path = u"business/objects/"_s + workshop.value(u"id"_s).toString();
        // The reset sends only two fields, and the others stay as stored, which the description
        // check below relies on.
        QCOMPARE(m_http->post(path, {{u"name"_s, u"Мастерская Ала-Тоо"_s}, {u"available"_s, true}}, token).status, 200);

        const HttpResult result = m_http->post(path, change, token);
        QVERIFY2(result.status == status, result.body.constData());
        QCOMPARE(result.error(), error);
        const QJsonObject stored =
            m_http->get(u"business/objects"_s, token).json.value(u"objects"_s).toArray().first().toObject();
        QCOMPARE(stored.value(u"name"_s).toString(), nameAfter);
        QCOMPARE(stored.value(u"kind"_s).toString(), u"workshop"_s);
        // Expected availability: the row's value when the change is accepted, and true when the
        // row leaves it out or is refused. The "not available" row gives false; "another kind" is
        // refused and gives true.
        QCOMPARE(stored.value(u"available"_s).toBool(), change.value(u"available"_s).toBool(true) || status != 200);
        // Fields that the change omits keep their stored values.
        QCOMPARE(stored.value(u"description"_s), workshop.value(u"description"_s));
    }

    // A complete valid body sent to an unknown object id gets 404 object_not_found, the same
    // answer an outsider gets for the market.
    void unknownObject()
    {
        const HttpResult result = m_http->post(u"business/objects/00000000-0000-0000-0000-000000000000"_s,
                                               newObject(u"Где-то"_s), m_tokens.value(u"owner"_s));
        QCOMPARE(result.status, 404);
        QCOMPARE(result.error(), u"object_not_found"_s);
    }

private:
    // Creates an object the first time it is asked for, and returns its id.
    QString createOnce(const QString &name, const QString &token)
    {
        // Keyed by name, so repeated data rows create each object only once. A failed creation
        // stores an empty id, which later calls return without trying again.
        if (!m_created.contains(name)) {
            const HttpResult result = m_http->post(u"business/objects"_s, newObject(name), token);
            m_created.insert(name, result.json.value(u"object"_s).toObject().value(u"id"_s).toString());
        }
        return m_created.value(name);
    }

    // Started once in initTestCase; its port is known only after that, so m_http is created
    // afterwards.
    ServiceProcess m_service;
    std::unique_ptr<ServiceHttp> m_http;
    QHash<QString, QString> m_tokens; // by role; "outsider" is no member of the market
    QJsonObject m_market;             // as its owner sees it
    // Name to id of each object made by createOnce.
    QHash<QString, QString> m_created;
};

// Runs the test object without a GUI application.
QTEST_GUILESS_MAIN(ServiceObjectsTest)
#include "tst_service_objects.moc"
