#include "business/object_dialog.h"

#include "client_fixture.h"
#include "coro_wait.h"
#include "workspace_script.h"

#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

QString namesTarget(const QString &name, const QString &exclude = {})
{
    return QStringLiteral("business/names?name=") + QString::fromLatin1(QUrl::toPercentEncoding(name))
        + QStringLiteral("&exclude=") + exclude;
}

int nameChecks(const FakeService &fake)
{
    int n = 0;
    for (const RecordedRequest &request : fake.requests())
        n += WorkspaceScript::target(request).startsWith("business/names");
    return n;
}

}

class TestObjectDialog : public QObject
{
    Q_OBJECT

    ClientFixture client;
    WorkspaceScript script;
    std::unique_ptr<ObjectDialog> dialog;
    std::optional<bool> finished;

    void make(std::optional<QVariantMap> object = std::nullopt, std::chrono::milliseconds delay = 50ms)
    {
        ObjectDialog::Options options;
        options.nameCheckDelay = delay;
        dialog = std::make_unique<ObjectDialog>(client.api.get(), std::move(object), options);
        connect(dialog.get(), &ObjectDialog::finished, this, [this](bool saved) { finished = saved; });
        dialog->open();
    }

    void answerName(const QString &name, bool available, const QString &exclude = {})
    {
        script.answers.insert(namesTarget(name, exclude),
                              {{"available", available},
                               {"matches", QJsonArray{QJsonObject{{"name", "Похожий объект"}}}}});
    }

private slots:
    void init()
    {
        client.setUpClient();
        script = WorkspaceScript();
        script.install(*client.fake);
        finished.reset();
    }

    void cleanup()
    {
        dialog.reset();
        client.tearDownClient();
    }

    // Edits inside the pause make one check, for the text as it is then.
    void typingAndRevertingChecksOnce()
    {
        answerName("Цех1", true);
        make(std::nullopt, 200ms);
        dialog->setField("name", "Цех1");
        dialog->setField("name", "Цех12");
        dialog->setField("name", "Цех1");
        QVERIFY(dialog->checking());
        QCOMPARE(dialog->nameStatus(), QStringLiteral("Проверяем название…"));
        QTRY_VERIFY(!dialog->checking());
        QCOMPARE(nameChecks(*client.fake), 1);
        QCOMPARE(WorkspaceScript::target(client.fake->requests().first()), namesTarget("Цех1"));
        QCOMPARE(dialog->nameStatus(), QStringLiteral("Название свободно"));
        QCOMPARE(dialog->matchesText(), QStringLiteral("Совпадения: Похожий объект"));
    }

    void lateAnswerForOldTextIgnored()
    {
        answerName("Старое имя", false);
        answerName("Новое имя", true);
        script.held.insert(namesTarget("Старое имя"));
        make();
        dialog->setField("name", "Старое имя");
        QTRY_COMPARE(client.fake->heldCount(), 1);
        dialog->setField("name", "Новое имя");
        QTRY_VERIFY(!dialog->checking());
        QVERIFY(dialog->canSave());
        client.fake->releaseHeld();
        // The answer "taken" for the old text arrives last and changes nothing.
        QTest::qWait(100);
        QVERIFY(!dialog->nameTaken());
        QCOMPARE(dialog->checkedName(), QStringLiteral("Новое имя"));
        QVERIFY(dialog->canSave());
    }

    void saveEnabling_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("editAfter");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("canSave");

        QTest::newRow("free, 4 characters") << "Цех1" << true << "" << true << true;
        QTest::newRow("taken") << "Ковра Маркет" << false << "" << true << false;
        QTest::newRow("free, 3 characters") << "Цех" << true << "" << true << false;
        QTest::newRow("one character: no check") << "Ц" << true << "" << false << false;
        QTest::newRow("spaces do not count") << "  Це  " << true << "" << true << false;
        QTest::newRow("edited after the check") << "Цех1" << true << "Цех12" << true << false;
        QTest::newRow("emoji count once") << "Цех🏭" << true << "" << true << true;
    }

    void saveEnabling()
    {
        QFETCH(QString, name);
        QFETCH(bool, available);
        QFETCH(QString, editAfter);
        QFETCH(bool, checked);
        QFETCH(bool, canSave);

        answerName(name, available);
        script.held.insert(namesTarget(editAfter));
        make(std::nullopt, 10ms);
        dialog->setField("name", name);
        if (checked)
            QTRY_COMPARE(dialog->checkedName(), name);
        else
            QTest::qWait(50);
        QCOMPARE(nameChecks(*client.fake), checked ? 1 : 0);
        if (!editAfter.isEmpty()) {
            dialog->setField("name", editAfter);
            QTRY_COMPARE(client.fake->heldCount(), 1);
        }
        QCOMPARE(dialog->canSave(), canSave);
    }

    void editingChecksOwnNameOnOpening()
    {
        const QVariantMap object{{"id", "o1"}, {"name", "Ковра Маркет"}, {"kind", "shop"}, {"role", "owner"},
                                 {"address", "г. Бишкек"}, {"available", false}};
        answerName("Ковра Маркет", true, "o1");
        make(object);
        QCOMPARE(dialog->title(), QStringLiteral("Профиль объекта"));
        QVERIFY(!dialog->kindEditable());
        QVERIFY(!dialog->available());
        QTRY_VERIFY(dialog->canSave());
        QCOMPARE(WorkspaceScript::target(client.fake->requests().first()), namesTarget("Ковра Маркет", "o1"));

        script.answers.insert("business/objects/o1", {{"object", QJsonObject{{"id", "o1"}}}});
        QVERIFY(!waitVoid(dialog->runSave()));
        QCOMPARE(finished, std::optional<bool>(true));
        const RecordedRequest &save = client.fake->requests().last();
        QCOMPARE(WorkspaceScript::target(save), QStringLiteral("business/objects/o1"));
        const QJsonObject body = QJsonDocument::fromJson(save.body).object();
        QCOMPARE(body.value("address").toString(), QStringLiteral("г. Бишкек"));
        QCOMPARE(body.value("owner_patronymic").toString(), QString());
        QCOMPARE(body.value("kind").toString(), QStringLiteral("shop"));
        QCOMPARE(body.value("available"), QJsonValue(false));
    }

    void failedSaveKeepsInputAndRetries()
    {
        answerName("Цех Новый", true);
        make(std::nullopt, 10ms);
        dialog->setField("name", "Цех Новый");
        dialog->setField("contact", "+996 555 1");
        dialog->selectKind(5);
        QTRY_VERIFY(dialog->canSave());
        client.fake->enqueue(Answer::json(409, "{\"error\":\"name_taken\"}"));
        QVERIFY(!waitVoid(dialog->runSave()));
        QVERIFY(!finished);
        QVERIFY(!dialog->saving());
        QVERIFY(!dialog->error().isEmpty());
        QCOMPARE(dialog->field("contact"), QStringLiteral("+996 555 1"));
        QCOMPARE(dialog->kind(), QStringLiteral("production"));

        // Nothing was saved, so the retry creates; then the dialog closes with the id.
        script.answers.insert("business/objects", {{"object", QJsonObject{{"id", "o7"}}}});
        QVERIFY(!waitVoid(dialog->runSave()));
        QCOMPARE(WorkspaceScript::target(client.fake->requests().last()), QStringLiteral("business/objects"));
        QCOMPARE(finished, std::optional<bool>(true));
        QCOMPARE(dialog->savedId(), QStringLiteral("o7"));
    }

    void cancelBeforeSaving()
    {
        make();
        dialog->setField("name", "Цех");
        dialog->cancel();
        QCOMPARE(finished, std::optional<bool>(false));
    }
};

QTEST_MAIN(TestObjectDialog)
#include "tst_object_dialog.moc"
