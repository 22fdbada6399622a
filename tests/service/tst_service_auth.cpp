// Sign-in, registration with a confirmation code, temporary passwords and
// sessions, each case a short script of requests against the real program.

#include "service_process.h"

#include <QJsonArray>
#include <QTest>

using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

namespace {

// One request of a script and what must come back. Texts of the form "$name"
// in the body or token stand for values remembered by earlier steps; the
// pseudo-step readCode() remembers the account's confirmation code as "$code"
// and a different six-digit code as "$wrong".
struct Step
{
    // Holds "GET", "POST" or the pseudo-method "CODE"; scripts() handles CODE on its own and sends
    // every other method except GET as a POST.
    QByteArray method;
    // For a CODE step this is the account whose confirmation code is awaited, not a request path.
    QString path;
    QJsonObject body;
    // Either a literal token such as "made-up-token" or a "$name" variable; an empty value
    // resolves to an empty string.
    QString token;
    // Expected HTTP status; left at 200, a step only has to succeed.
    int status = 200;
    // Compared for equality with result.error(), so the empty default requires that call to give
    // an empty string.
    QString error;
    // Each key listed here must equal its value exactly in the answer object; keys not listed are
    // not checked.
    QJsonObject fields;
    // Every key named here must hold a string in the answer, or the step fails before anything is
    // stored.
    QList<QPair<QString, QString>> keep; // answer key -> variable

    // Each builder returns *this, so calls chain onto a step made by get(), post() or the helpers
    // below.
    Step &as(const QString &variable) { token = variable; return *this; }
    // Calling it with only a status expects that status with an empty error code.
    Step &expect(int httpStatus, const QString &code = {}) { status = httpStatus; error = code; return *this; }
    // QJsonObject::insert replaces, so naming the same key twice keeps only the last value.
    Step &field(const QString &key, const QJsonValue &value) { fields.insert(key, value); return *this; }
    // Pairs are stored in call order, and scripts() saves them in that order after all checks of
    // the step pass.
    Step &remember(const QString &key, const QString &variable) { keep.append({key, variable}); return *this; }
};

using Script = QList<Step>;

// Builds a step with no token, status 200 and no error or field checks; the named helpers below
// all go through here.
Step step(const QByteArray &method, const QString &path, const QJsonObject &body = {})
{
    Step made;
    made.method = method;
    made.path = path;
    made.body = body;
    return made;
}
Step get(const QString &path) { return step("GET", path); }
Step post(const QString &path, const QJsonObject &body) { return step("POST", path, body); }
// Puts the account into the path field, which is where scripts() reads it for a CODE step.
Step readCode(const QString &account) { return step("CODE", account); }

Step login(const QString &account, const QString &password)
{
    // The account always goes under the key "email", even when it is a phone number, as in the
    // phone rows.
    return post(u"auth/login"_s, {{u"email"_s, account}, {u"password"_s, password}});
}
Step registration(const QString &account, const QString &password, const QString &channel)
{
    return post(u"auth/register/request"_s,
                {{u"account"_s, account}, {u"password"_s, password}, {u"channel"_s, channel}});
}
Step verify(const QString &code)
{
    // Always refers to "$challenge", so an earlier registration step in the same script must
    // remember challenge_id under that name.
    return post(u"auth/register/verify"_s, {{u"challenge_id"_s, u"$challenge"_s}, {u"code"_s, code}});
}
// Gives `times` identical copies of the step; for example, repeated(5, ...) makes five equal
// wrong-code attempts.
Script repeated(int times, const Step &step) { return Script(times, step); }

// The password of the accounts the demo service signs in; logHoldsNoOtherSecret also checks that
// the log never contains it.
const QString kDemoPassword = u"kovra-demo"_s;

} // namespace

// Needed so that QTest::addColumn<Script> and QFETCH can carry a whole script as one column value.
Q_DECLARE_METATYPE(Script)

class ServiceAuthTest : public QObject
{
    Q_OBJECT

private slots:
    // Both processes stay up for every slot; rows choose one through the expiringCodes column.
    void initTestCase()
    {
        QVERIFY2(m_service.start({u"--demo"_s}), qPrintable(m_service.failure()));
        // Codes of this one expire the moment they are made.
        QVERIFY2(m_expiring.start({u"--code-ttl-ms"_s, u"0"_s}), qPrintable(m_expiring.failure()));
    }

    // All rows with a false flag run against the same process, so what one row creates stays for
    // the rows after it; this is why each row registers or locks an account of its own.
    void scripts_data()
    {
        QTest::addColumn<bool>("expiringCodes");
        QTest::addColumn<Script>("script");

        QTest::newRow("e-mail, right password") << false << Script{
            login(u"owner@kovra.local"_s, kDemoPassword).field(u"must_change_password"_s, false).remember(u"token"_s, u"$t"_s),
            get(u"auth/me"_s).as(u"$t"_s).field(u"account"_s, u"owner@kovra.local"_s).field(u"must_change_password"_s, false),
        };
        // The lookup ignores letter case and the answer reports the account in lower case.
        QTest::newRow("e-mail in capitals") << false << Script{
            login(u"Manager@KOVRA.local"_s, kDemoPassword).remember(u"token"_s, u"$t"_s),
            get(u"auth/me"_s).as(u"$t"_s).field(u"account"_s, u"manager@kovra.local"_s),
        };
        // The password differs only by a trailing space, so the sign-in must fail; the service
        // does not trim it.
        QTest::newRow("e-mail, wrong password") << false << Script{
            login(u"owner@kovra.local"_s, u"kovra-demo "_s).expect(401, u"invalid_credentials"_s),
        };
        QTest::newRow("unknown account") << false << Script{
            login(u"nobody@kovra.local"_s, kDemoPassword).expect(401, u"invalid_credentials"_s),
        };
        QTest::newRow("phone, right password") << false << Script{
            login(u"+996555000111"_s, kDemoPassword).remember(u"token"_s, u"$t"_s),
            get(u"auth/me"_s).as(u"$t"_s).field(u"account"_s, u"+996555000111"_s),
        };
        QTest::newRow("phone, wrong password") << false << Script{
            login(u"+996555000111"_s, u"kovra-dem0"_s).expect(401, u"invalid_credentials"_s),
        };
        // The second verify with the same code gets 410, so a code works only once; the final
        // login shows the account keeps the registration password.
        QTest::newRow("register by e-mail") << false << Script{
            registration(u"new.user@example.kg"_s, u"secret1"_s, u"email"_s).remember(u"challenge_id"_s, u"$challenge"_s),
            readCode(u"new.user@example.kg"_s),
            verify(u"$code"_s).remember(u"token"_s, u"$t"_s),
            get(u"auth/me"_s).as(u"$t"_s).field(u"account"_s, u"new.user@example.kg"_s).field(u"must_change_password"_s, false),
            verify(u"$code"_s).expect(410, u"code_expired_or_locked"_s),
            login(u"new.user@example.kg"_s, u"secret1"_s).field(u"must_change_password"_s, false),
        };
        QTest::newRow("register by phone") << false << Script{
            registration(u"+996700123456"_s, u"secret1"_s, u"phone"_s).remember(u"challenge_id"_s, u"$challenge"_s),
            readCode(u"+996700123456"_s),
            verify(u"$code"_s).remember(u"token"_s, u"$t"_s),
            get(u"auth/me"_s).as(u"$t"_s).field(u"account"_s, u"+996700123456"_s),
        };
        // The account must match its channel: a phone number on the e-mail channel is refused.
        QTest::newRow("phone number on the e-mail channel") << false << Script{
            registration(u"+996700123457"_s, u"secret1"_s, u"email"_s).expect(400, u"invalid_account"_s),
        };
        // One digit shorter than the number that registers in the row above.
        QTest::newRow("phone number one digit short") << false << Script{
            registration(u"+99670012345"_s, u"secret1"_s, u"phone"_s).expect(400, u"invalid_account"_s),
        };
        // This row and the next two send invisible or control characters inside the account; each
        // one is refused as an invalid account.
        QTest::newRow("account with a right-to-left override") << false << Script{
            registration(u"evil\u202egk.elpmaxe@example.kg"_s, u"secret1"_s, u"email"_s).expect(400, u"invalid_account"_s),
        };
        QTest::newRow("account with an escape sequence") << false << Script{
            registration(u"x\u001b[2J@example.kg"_s, u"secret1"_s, u"email"_s).expect(400, u"invalid_account"_s),
        };
        QTest::newRow("account with a zero-width space") << false << Script{
            registration(u"own\u200ber@kovra.local"_s, u"secret1"_s, u"email"_s).expect(400, u"invalid_account"_s),
        };
        // Five characters is below the minimum and 129 is above the maximum; six emoji pass, and
        // that row ends once the request succeeds.
        QTest::newRow("password of five characters") << false << Script{
            registration(u"short@example.kg"_s, u"12345"_s, u"email"_s).expect(400, u"invalid_registration"_s),
        };
        QTest::newRow("password of six emoji") << false << Script{
            registration(u"emoji@example.kg"_s, u"😀😀😀😀😀😀"_s, u"email"_s).remember(u"challenge_id"_s, u"$challenge"_s),
        };
        QTest::newRow("password of 129 characters") << false << Script{
            registration(u"long@example.kg"_s, QString(129, u'x'), u"email"_s).expect(400, u"invalid_registration"_s),
        };
        // Differs from an existing account only in case, so it counts as taken.
        QTest::newRow("account that exists") << false << Script{
            registration(u"Owner@kovra.local"_s, u"secret1"_s, u"email"_s).expect(409, u"account_exists"_s),
        };
        // One wrong code does not spend the challenge; the right code still succeeds afterwards.
        QTest::newRow("wrong code, then the right one") << false << Script{
            registration(u"retry@example.kg"_s, u"secret1"_s, u"email"_s).remember(u"challenge_id"_s, u"$challenge"_s),
            readCode(u"retry@example.kg"_s),
            verify(u"$wrong"_s).expect(400, u"invalid_code"_s),
            verify(u"$code"_s),
        };
        // After five wrong codes even the right one gets 410, and the account was never created,
        // so signing in with its password fails.
        QTest::newRow("five wrong codes use the code up") << false << Script{
            registration(u"locked@example.kg"_s, u"secret1"_s, u"email"_s).remember(u"challenge_id"_s, u"$challenge"_s),
            readCode(u"locked@example.kg"_s),
        } + repeated(5, verify(u"$wrong"_s).expect(400, u"invalid_code"_s)) + Script{
            verify(u"$code"_s).expect(410, u"code_expired_or_locked"_s),
            login(u"locked@example.kg"_s, u"secret1"_s).expect(401, u"invalid_credentials"_s),
        };
        // The only row that uses the zero-lifetime process, so its code has already expired when
        // it is verified.
        QTest::newRow("expired code") << true << Script{
            registration(u"late@example.kg"_s, u"secret1"_s, u"email"_s).remember(u"challenge_id"_s, u"$challenge"_s),
            readCode(u"late@example.kg"_s),
            verify(u"$code"_s).expect(410, u"code_expired_or_locked"_s),
        };
        QTest::newRow("unknown challenge") << false << Script{
            post(u"auth/register/verify"_s, {{u"challenge_id"_s, u"no-such-challenge"_s}, {u"code"_s, u"123456"_s}})
                .expect(410, u"code_expired_or_locked"_s),
        };
        // Two sign-ins give two tokens; signing out with one leaves the other working.
        QTest::newRow("signed-out token") << false << Script{
            login(u"cashier@kovra.local"_s, kDemoPassword).remember(u"token"_s, u"$t"_s),
            login(u"cashier@kovra.local"_s, kDemoPassword).remember(u"token"_s, u"$other"_s),
            post(u"auth/logout"_s, {}).as(u"$t"_s),
            get(u"auth/me"_s).as(u"$t"_s).expect(401, u"login_required"_s),
            get(u"business/objects"_s).as(u"$t"_s).expect(401, u"login_required"_s),
            get(u"auth/me"_s).as(u"$other"_s).field(u"account"_s, u"cashier@kovra.local"_s),
        };
        QTest::newRow("no token, made-up token") << false << Script{
            get(u"auth/me"_s).expect(401, u"login_required"_s),
            get(u"business/objects"_s).as(u"made-up-token"_s).expect(401, u"login_required"_s),
            post(u"auth/logout"_s, {}).expect(401, u"login_required"_s),
        };
        // A temporary password blocks the business endpoints until it is changed. The change
        // returns a new token and ends the old one, and the old password stops working.
        QTest::newRow("temporary password") << false << Script{
            login(u"temp@kovra.local"_s, u"kovra-temp"_s).field(u"must_change_password"_s, true).remember(u"token"_s, u"$t"_s),
            get(u"business/objects"_s).as(u"$t"_s).expect(403, u"password_change_required"_s),
            post(u"business/objects"_s, {{u"name"_s, u"Новый объект"_s}, {u"kind"_s, u"shop"_s}})
                .as(u"$t"_s).expect(403, u"password_change_required"_s),
            get(u"auth/me"_s).as(u"$t"_s).field(u"must_change_password"_s, true),
            post(u"auth/change-password"_s, {{u"password"_s, u"12345"_s}}).as(u"$t"_s).expect(400, u"password_min_6_max_128"_s),
            post(u"auth/change-password"_s, {{u"password"_s, u"my-own-pass"_s}}).as(u"$t"_s).remember(u"token"_s, u"$new"_s),
            get(u"auth/me"_s).as(u"$t"_s).expect(401, u"login_required"_s),
            get(u"auth/me"_s).as(u"$new"_s).field(u"must_change_password"_s, false),
            get(u"business/objects"_s).as(u"$new"_s).field(u"objects"_s, QJsonArray()),
            login(u"temp@kovra.local"_s, u"kovra-temp"_s).expect(401, u"invalid_credentials"_s),
            login(u"temp@kovra.local"_s, u"my-own-pass"_s).field(u"must_change_password"_s, false),
        };
        // The eleventh try fails with 429 even with the right password, while a different account
        // still signs in.
        QTest::newRow("ten failed sign-ins") << false
            << repeated(10, login(u"viewer@kovra.local"_s, u"guess"_s).expect(401, u"invalid_credentials"_s)) + Script{
                   login(u"viewer@kovra.local"_s, kDemoPassword).expect(429, u"too_many_attempts"_s),
                   login(u"stock@kovra.local"_s, kDemoPassword),
               };
        QTest::newRow("capabilities without a token") << false << Script{
            get(u"auth/capabilities"_s).field(u"email_registration"_s, true).field(u"phone_registration"_s, true),
        };
    }

    void scripts()
    {
        QFETCH(bool, expiringCodes);
        QFETCH(Script, script);
        // Picks the process by the row flag; ServiceHttp is then built on that process's port.
        ServiceProcess &service = expiringCodes ? m_expiring : m_service;
        ServiceHttp http(service.port());
        QHash<QString, QString> variables;
        // Any text starting with '$' is looked up as a variable; a name that was never stored
        // resolves to an empty string, because QHash::value returns a default-constructed value.
        const auto resolve = [&](const QString &text) {
            return text.startsWith(u'$') ? variables.value(text) : text;
        };

        for (qsizetype i = 0; i < script.size(); ++i) {
            const Step &step = script.at(i);
            // Failure label such as "3: POST auth/register/verify", where the number counts steps
            // from one.
            const QByteArray where = QByteArray::number(i + 1) + ": " + step.method + ' ' + step.path.toUtf8();
            if (step.method == QByteArray("CODE")) {
                // An empty result fails the row, so every later "$code" or "$wrong" use relies on
                // this step having passed.
                const QString code = service.waitForCode(step.path);
                QVERIFY2(!code.isEmpty(), where.constData());
                variables.insert(u"$code"_s, code);
                // (code + 1) mod 1000000, padded to six digits: "123456" gives "123457" and
                // "999999" gives "000000", so it always differs from the real code.
                variables.insert(u"$wrong"_s, u"%1"_s.arg((code.toInt() + 1) % 1000000, 6, 10, QLatin1Char('0')));
                continue;
            }
            QJsonObject body;
            // Only string values are resolved; numbers, booleans and nested values are copied as
            // they are.
            for (auto it = step.body.begin(); it != step.body.end(); ++it)
                body.insert(it.key(), it->isString() ? QJsonValue(resolve(it->toString())) : it.value());
            const QString token = resolve(step.token);
            const HttpResult result = step.method == QByteArray("GET") ? http.get(step.path, token)
                                                           : http.post(step.path, body, token);
            // The failure message adds the status and the raw body, so a failed check shows what
            // came back.
            const QByteArray answer = where + " -> " + QByteArray::number(result.status) + ' ' + result.body;
            // Every answer, including errors, must parse as a JSON object before its status and
            // error are compared.
            QVERIFY2(result.isJsonObject, answer.constData());
            QVERIFY2(result.status == step.status, answer.constData());
            QVERIFY2(result.error() == step.error, answer.constData());
            for (auto it = step.fields.begin(); it != step.fields.end(); ++it)
                QVERIFY2(result.json.value(it.key()) == it.value(), answer.constData());
            // Values are stored only after every check above has passed, since a failing QVERIFY2
            // returns from the slot.
            for (const auto &[key, variable] : step.keep) {
                QVERIFY2(result.json.value(key).isString(), answer.constData());
                variables.insert(variable, result.json.value(key).toString());
            }
        }
    }

    // The code is the only secret the log ever holds.
    void logHoldsNoOtherSecret()
    {
        // QTest runs slots in declaration order, so this sees the log of every row of the main
        // process; the expiring process's log is not read.
        const QString log = m_service.log();
        // Requires the code line to be present, so the search below does not pass on an empty log.
        QVERIFY(log.contains(u"confirmation code for"_s));
        for (const QString &secret : {kDemoPassword, u"kovra-temp"_s, u"secret1"_s, u"my-own-pass"_s, u"pbkdf2"_s})
            QVERIFY2(!log.contains(secret), qPrintable(secret));
    }

private:
    ServiceProcess m_service;
    ServiceProcess m_expiring;
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(ServiceAuthTest)
#include "tst_service_auth.moc"
