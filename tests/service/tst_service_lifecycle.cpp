// The program around the API: its command line, start-up failures, clean
// shutdown on signals, data that survives a restart, and the demo data.

#include "service_process.h"

#include <QDir>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

namespace {

// Outcome of one run of the service binary. exitCode stays -1 when the process did not finish
// within the wait or did not exit normally; on a timeout out and err are also left empty.
struct Finished
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the service with the given arguments and waits up to 20 seconds for it to exit on its
// own. On a timeout the process is killed and reaped, so no child outlives the test, and the
// default Finished is returned. Output is read only after the exit, so both strings hold
// everything the run printed.
Finished runToEnd(const QStringList &arguments)
{
    QProcess process;
    process.start(ServiceProcess::binary(), arguments);
    Finished finished;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return finished;
    }
    // A crashed process has no meaningful exit code, so only a normal exit reports QProcess's
    // code. Anything else keeps -1, a value no row of commandLine expects.
    finished.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    finished.out = QString::fromUtf8(process.readAllStandardOutput());
    finished.err = QString::fromUtf8(process.readAllStandardError());
    return finished;
}

// Opens the service's database file read-only, for looking at what it wrote.
class DataFile
{
public:
    // Uses the fixed connection name "inspect", so only one DataFile may exist at a time. The
    // read-only open means the checks cannot change what the service wrote. If the open fails,
    // every query below just yields no rows.
    explicit DataFile(const QString &dataDir)
    {
        m_db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"inspect"_s);
        m_db.setDatabaseName(QDir(dataDir).filePath(u"kovra.sqlite"_s));
        m_db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        m_db.open();
    }
    // The handle is reset before removeDatabase because Qt keeps a named connection in use while
    // any QSqlDatabase copy still refers to it.
    ~DataFile()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"inspect"_s);
    }
    // Binds the values to the ? placeholders in order, then copies every column of every result
    // row. A failing prepare or exec leaves the result empty rather than reporting an error.
    QList<QVariantList> rows(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(m_db);
        query.prepare(sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        query.exec();
        QList<QVariantList> result;
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i)
                row.append(query.value(i));
            result.append(row);
        }
        return result;
    }
    // Returns the first column of the first row, or an invalid QVariant when there is no row.
    // Callers use isValid() to test whether a row exists and toInt() on counts, where an invalid
    // value reads as 0.
    QVariant value(const QString &sql, const QVariantList &values = {})
    {
        const QList<QVariantList> found = rows(sql, values);
        return found.isEmpty() ? QVariant() : found.first().value(0);
    }

private:
    QSqlDatabase m_db;
};

// Checks the EAN-13 check digit: the first twelve digits weigh 1 and 3 in turn, and the thirteenth
// must bring the weighted sum up to a multiple of ten. For 4006381333931 the weighted sum is 89,
// so the check digit must be (10 - 9) % 10 = 1, which it is.
bool validEan13(const QString &code)
{
    if (code.size() != 13 || !std::all_of(code.begin(), code.end(), [](QChar c) { return c.isDigit(); }))
        return false;
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += code.at(i).digitValue() * (i % 2 == 0 ? 1 : 3);
    return (10 - sum % 10) % 10 == code.at(12).digitValue();
}

// Names of the objects the token's account can see, in the order the service lists them; a failed
// request gives an empty list.
QStringList objectNames(ServiceHttp &http, const QString &token)
{
    QStringList names;
    for (const QJsonValue &object : http.get(u"business/objects"_s, token).json.value(u"objects"_s).toArray())
        names.append(object.toObject().value(u"name"_s).toString());
    return names;
}

} // namespace

class ServiceLifecycleTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row runs the binary once with the expected exit code, the stream to search and a
    // fragment of text. Only --help succeeds, with 0 and its text on stdout; every refusal exits 2
    // with its reason on stderr.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("onStdout");
        QTest::addColumn<QString>("text");

        QTest::newRow("help") << QStringList{u"--help"_s} << 0 << true << u"--code-ttl-ms <N>"_s;
        QTest::newRow("no arguments") << QStringList{} << 2 << false << u"--port is required"_s;
        QTest::newRow("no data folder") << QStringList{u"--port"_s, u"0"_s} << 2 << false << u"--data is required"_s;
        QTest::newRow("port not a number") << QStringList{u"--port"_s, u"http"_s, u"--data"_s, u"x"_s} << 2 << false
                                           << u"--port takes a number"_s;
        // 65536 is one past the largest TCP port, so an out-of-range number gets the same message
        // as a word.
        QTest::newRow("port too large") << QStringList{u"--port"_s, u"65536"_s, u"--data"_s, u"x"_s} << 2 << false
                                        << u"--port takes a number"_s;
        QTest::newRow("negative code lifetime")
            << QStringList{u"--port"_s, u"0"_s, u"--data"_s, u"x"_s, u"--code-ttl-ms"_s, u"-1"_s} << 2 << false
            << u"--code-ttl-ms takes"_s;
        QTest::newRow("unknown option") << QStringList{u"--port"_s, u"0"_s, u"--data"_s, u"x"_s, u"--verbose"_s} << 2
                                        << false << u"verbose"_s;
        QTest::newRow("stray argument") << QStringList{u"--port"_s, u"0"_s, u"--data"_s, u"x"_s, u"extra"_s} << 2
                                        << false << u"unexpected argument 'extra'"_s;
    }

    // On failure both streams are printed together, which shows the text even when it landed on
    // the other stream.
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(bool, onStdout);
        QFETCH(QString, text);
        const Finished finished = runToEnd(arguments);
        QCOMPARE(finished.exitCode, exitCode);
        QVERIFY2((onStdout ? finished.out : finished.err).contains(text), qPrintable(finished.out + finished.err));
    }

    // The listening socket stays open for the whole run, so the service cannot bind that port. It
    // must exit with 1, name the address in its error and print nothing on stdout, where the
    // listening line would go.
    void portInUse()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        QTemporaryDir data;
        const Finished finished = runToEnd({u"--port"_s, QString::number(taken.serverPort()), u"--data"_s, data.path()});
        QCOMPARE(finished.exitCode, 1);
        QVERIFY2(finished.err.contains(u"cannot listen on 127.0.0.1:%1"_s.arg(taken.serverPort())), qPrintable(finished.err));
        QVERIFY(finished.out.isEmpty());
    }

    // A data file stamped with schema version 99 is newer than version 11, the one demoCatalogue
    // finds the service writing. The service must refuse it with exit 1 and name the version
    // instead of opening it.
    void newerDataFileRefused()
    {
        QTemporaryDir data;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"newer"_s);
            db.setDatabaseName(QDir(data.path()).filePath(u"kovra.sqlite"_s));
            QVERIFY(db.open());
            QSqlQuery(db).exec(u"PRAGMA user_version = 99"_s);
            db.close();
        }
        // The connection is removed only after the block, once the db handle has been destroyed,
        // as Qt requires.
        QSqlDatabase::removeDatabase(u"newer"_s);
        const Finished finished = runToEnd({u"--port"_s, u"0"_s, u"--data"_s, data.path()});
        QCOMPARE(finished.exitCode, 1);
        QVERIFY2(finished.err.contains(u"schema version 99"_s), qPrintable(finished.err));
    }

    void stopsOnSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }

    // Starts a service on port 0 with the shared scratch folder, waits for its first output and
    // checks that it is the listening line, then sends the signal. A normal exit with code 0 and
    // the stopped line on stderr show that the service caught the signal and shut itself down.
    // Left to the default action, SIGTERM or SIGINT would end the process as a crash. Both rows
    // use m_scratch, so the SIGINT run opens the data the SIGTERM run left.
    void stopsOnSignal()
    {
        QFETCH(int, signal);
        QProcess process;
        process.start(ServiceProcess::binary(), {u"--port"_s, u"0"_s, u"--data"_s, m_scratch.path()});
        QVERIFY(process.waitForReadyRead(20000));
        QVERIFY(process.readLine().startsWith("kovra-service listening on http://127.0.0.1:"));
        QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(process.readAllStandardError().contains("kovra-service: stopped\n"));
    }

    // Registers an account through the request-and-verify exchange and creates an object with its
    // token. It then stops and starts the same ServiceProcess. After the restart the old token
    // still lists the object, the password still logs in and the object's name reads as taken, so
    // accounts, tokens and objects all survive the restart.
    void dataSurvivesRestart()
    {
        ServiceProcess service;
        QVERIFY2(service.start(), qPrintable(service.failure()));
        QString token;
        {
            // This client is scoped so that it is gone before the stop; a new one is made below
            // for the port of the restarted process.
            ServiceHttp http(service.port());
            const HttpResult challenge = http.post(u"auth/register/request"_s, {{u"account"_s, u"keeper@example.kg"_s},
                                                                              {u"password"_s, u"keeper-pass"_s},
                                                                              {u"channel"_s, u"email"_s}});
            QCOMPARE(challenge.status, 200);
            const HttpResult verified = http.post(
                u"auth/register/verify"_s, {{u"challenge_id"_s, challenge.json.value(u"challenge_id"_s)},
                                            {u"code"_s, service.waitForCode(u"keeper@example.kg"_s)}});
            QCOMPARE(verified.status, 200);
            token = verified.json.value(u"token"_s).toString();
            QCOMPARE(http.post(u"business/objects"_s, {{u"name"_s, u"Дом быта"_s}, {u"kind"_s, u"workshop"_s}}, token).status,
                     200);
        }
        QVERIFY(service.stop());

        QVERIFY2(service.start(), qPrintable(service.failure()));
        ServiceHttp http(service.port());
        QCOMPARE(objectNames(http, token), QStringList{u"Дом быта"_s});
        QVERIFY(!http.login(u"keeper@example.kg"_s, u"keeper-pass"_s).isEmpty());
        // The name is sent percent-encoded in the query string. The answer must call it
        // unavailable because the object created before the restart holds it.
        const HttpResult taken = http.get(u"business/names?name=%D0%94%D0%9E%D0%9C%20%D0%91%D0%AB%D0%A2%D0%90"_s, token);
        QCOMPARE(taken.json.value(u"available"_s), QJsonValue(false));
        QVERIFY(service.stop());
    }

    // The second start with --demo must not add the demo objects again. The list must hold the
    // three demo objects and the one added by hand, in that order.
    void demoDataOnlyOnce()
    {
        ServiceProcess service;
        QVERIFY2(service.start({u"--demo"_s}), qPrintable(service.failure()));
        {
            ServiceHttp http(service.port());
            const QString token = http.login(u"owner@kovra.local"_s, u"kovra-demo"_s);
            QCOMPARE(http.post(u"business/objects"_s, {{u"name"_s, u"Ещё один"_s}, {u"kind"_s, u"plant"_s}}, token).status, 200);
        }
        QVERIFY(service.stop());
        QVERIFY(service.log().contains(u"demo data added"_s));

        QVERIFY2(service.start({u"--demo"_s}), qPrintable(service.failure()));
        ServiceHttp http(service.port());
        const QString token = http.login(u"owner@kovra.local"_s, u"kovra-demo"_s);
        QCOMPARE(objectNames(http, token),
                 (QStringList{u"Ковра Маркет"_s, u"Склад Восток"_s, u"Мастерская Ала-Тоо"_s, u"Ещё один"_s}));
        QVERIFY(!service.log().contains(u"demo data added"_s));
        QVERIFY(service.stop());
    }

    // The demo catalogue as written to the data file.
    void demoCatalogue()
    {
        // The service is stopped before the file is opened, so everything it wrote is on disk and
        // nothing writes while the queries run.
        ServiceProcess service;
        QVERIFY2(service.start({u"--demo"_s}), qPrintable(service.failure()));
        QVERIFY(service.stop());
        DataFile file(service.dataDir());

        // Version 11 is the schema this service writes; newerDataFileRefused relies on 99 being
        // above it.
        QCOMPARE(file.value(u"PRAGMA user_version"_s).toInt(), 11);
        const QString market = file.value(u"SELECT id FROM objects WHERE name = ?"_s, {u"Ковра Маркет"_s}).toString();
        QVERIFY(!market.isEmpty());
        QVERIFY(file.value(u"SELECT COUNT(*) FROM products WHERE object_id = ?"_s, {market}).toInt() >= 60);
        QStringList units;
        for (const QVariantList &row : file.rows(u"SELECT DISTINCT unit FROM products WHERE object_id = ? ORDER BY unit"_s, {market}))
            units.append(row.first().toString());
        QCOMPARE(units, (QStringList{u"kg"_s, u"l"_s, u"m"_s, u"pcs"_s}));
        // Categories nest: every product but one sits in a category below a
        // top-level one, and one branch goes a level deeper.
        QCOMPARE(file.value(u"SELECT COUNT(*) FROM products p JOIN categories c ON c.id = p.category_id"
                            " JOIN categories top ON top.id = c.parent_id WHERE p.object_id = ?"_s,
                            {market}).toInt() + 1,
                 file.value(u"SELECT COUNT(*) FROM products WHERE object_id = ?"_s, {market}).toInt());
        // Inner joins drop any category whose parent or grandparent link is empty or dangling.
        // This count is therefore of categories two parent links below another, and it must be
        // one. In the check above, the same rule leaves exactly one product whose category has no
        // parent row.
        QCOMPARE(file.value(u"SELECT COUNT(*) FROM categories c JOIN categories p ON p.id = c.parent_id"
                            " JOIN categories top ON top.id = p.parent_id WHERE c.object_id = ?"_s, {market}).toInt(), 1);
        // The corners: no price, no article number, several codes with a QR text.
        QCOMPARE(file.value(u"SELECT COUNT(*) FROM products WHERE object_id = ? AND sale_cents = 0"_s, {market}).toInt(), 1);
        // The empty string is matched, not NULL; a NULL sku would be counted neither here nor in
        // the loop below.
        QCOMPARE(file.value(u"SELECT COUNT(*) FROM products WHERE object_id = ? AND sku = ''"_s, {market}).toInt(), 1);
        QCOMPARE(file.value(u"SELECT COUNT(*) FROM product_codes WHERE object_id = ? AND code LIKE 'KOVRA:%'"_s, {market}).toInt(), 1);
        // Otherwise names are Russian, SKUs unique, codes valid EAN-13, prices set.
        for (const QVariantList &row :
             file.rows(u"SELECT p.name, p.sku, c.code, p.sale_cents, p.purchase_cents FROM products p"
                       " JOIN product_codes c ON c.product_id = p.id WHERE p.object_id = ? AND c.code NOT LIKE 'KOVRA:%'"
                       " AND p.sale_cents > 0 AND p.sku <> ''"_s, {market})) {
            // The join yields one row per code, so a product with several codes is checked once
            // for each. The filter leaves out the three corner cases counted above.
            QVERIFY2(row.at(0).toString().contains(QRegularExpression(u"[А-Яа-яЁё]"_s)), qPrintable(row.at(0).toString()));
            QVERIFY(!row.at(1).toString().isEmpty());
            QVERIFY2(validEan13(row.at(2).toString()), qPrintable(row.at(2).toString()));
            // Sale above purchase, and purchase above zero: every ordinary product has both prices
            // set and a margin.
            QVERIFY(row.at(3).toLongLong() > row.at(4).toLongLong());
            QVERIFY(row.at(4).toLongLong() > 0);
        }
        // Stock is exactly what the confirmed operations moved.
        const QList<QVariantList> mismatches = file.rows(
            u"SELECT p.name FROM products p WHERE p.stock_milli <> COALESCE((SELECT SUM(CASE o.kind WHEN 'receipt'"
            " THEN l.quantity_milli ELSE -l.quantity_milli END) FROM stock_operation_lines l JOIN stock_operations o"
            " ON o.id = l.operation_id WHERE l.product_id = p.id AND o.status = 'confirmed'), 0)"_s);
        // The stock query spans every object, not just the market. Each product's stock_milli must
        // equal its receipts minus all other kinds of line, over confirmed operations only.
        // COALESCE turns a product without lines into 0. On failure the first mismatching name is
        // shown; value(0) on an empty list gives an empty name.
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.value(0).value(0).toString()));
        QVERIFY(file.value(u"SELECT COUNT(*) FROM products WHERE stock_milli > 0"_s).toInt() > 50);
        // Two drafts: an order being put together and one larger than the stock.
        QCOMPARE(file.value(u"SELECT COUNT(*) FROM stock_operations WHERE status = 'draft'"_s).toInt(), 2);
        // Quantities are in thousandths, so a confirmed kg shipment whose quantity_milli is not a
        // multiple of 1000 (1500 for 1.5 kg, say) proves that fractional weights were shipped.
        // isValid() holds only when such a row exists.
        QVERIFY(file.value(u"SELECT 1 FROM stock_operation_lines l JOIN stock_operations o ON o.id = l.operation_id"
                           " JOIN products p ON p.id = l.product_id WHERE o.kind = 'shipment' AND o.status = 'confirmed'"
                           " AND p.unit = 'kg' AND l.quantity_milli % 1000 <> 0"_s).isValid());
        // Secrets are stored as hashes only.
        QCOMPARE(file.value(u"SELECT COUNT(*) FROM accounts WHERE password_hash NOT LIKE 'pbkdf2-sha256$%'"_s).toInt(), 0);
        // Every account of the README's table, and no other.
        QCOMPARE(file.value(u"SELECT COUNT(*) FROM accounts"_s).toInt(), 16);
    }

private:
    // Data folder shared by both stopsOnSignal rows; it lives as long as the test object.
    QTemporaryDir m_scratch;
};

QTEST_GUILESS_MAIN(ServiceLifecycleTest)
#include "tst_service_lifecycle.moc"
