// Every error code the service can answer with is declared in one list
// (nothing else can be sent), and the client knows each one: a code of its
// own has the client's Russian message, a protocol code gets the client's
// general texts and so must not have a message of its own, and a code of the
// spreadsheet upload or of the media upload has a message in the import or
// upload catalogue.

#include "core/error_catalogue.h"
#include "http/error_codes.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace kovra::service;
using namespace Qt::StringLiterals;

class ServiceErrorCodesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clientKnowsEveryCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("kind");
        for (const ErrorCode &code : Errors::all)
            QTest::newRow(code.text().data()) << code.toString() << int(code.kind());
    }

    void clientKnowsEveryCode()
    {
        QFETCH(QString, code);
        QFETCH(int, kind);
        const std::optional<QString> message = kovra::catalogueMessage(code);
        switch (ErrorCode::Kind(kind)) {
        case ErrorCode::Kind::Protocol:
            QVERIFY2(!message, "a protocol code with a message of its own in the client: declare it Catalogue");
            break;
        case ErrorCode::Kind::Catalogue:
            QVERIFY2(message && !message->isEmpty(), "the client's error catalogue has no message for this code");
            break;
        case ErrorCode::Kind::Import:
            QVERIFY2(kovra::importError(code) != kovra::messages::importFailed,
                     "the client's import catalogue has no message for this code");
            break;
        case ErrorCode::Kind::Upload:
            QVERIFY2(kovra::uploadErrorMessage(code) != kovra::messages::uploadFailed,
                     "the client's upload catalogue has no message for this code");
            break;
        }
    }

    void codesAreDistinctAndWellFormed()
    {
        static const QRegularExpression form(u"^[a-z][a-z0-9]*(_[a-z0-9]+)*$"_s);
        QSet<QString> seen;
        for (const ErrorCode &code : Errors::all) {
            QVERIFY2(form.match(code.toString()).hasMatch(), code.text().data());
            QVERIFY2(!seen.contains(code.toString()), code.text().data());
            seen.insert(code.toString());
        }
        QVERIFY(seen.contains(u"object_not_found"_s));
    }
};

QTEST_GUILESS_MAIN(ServiceErrorCodesTest)
#include "tst_service_error_codes.moc"
