/*
 * Tests ObjectDialog, the form that creates or edits a business object, against a fake service
 * whose answers come from a WorkspaceScript. Each test calls make(), which builds the dialog with
 * test-controlled options: the name-check pause, a 1ms asset poll interval, and a logo picker that
 * counts its calls and can be told to throw. The test then sets fields and awaits the dialog's
 * coroutines with waitVoid or QTRY. The helpers below read the requests the fake recorded, so
 * assertions can check exactly what was sent. init installs a fresh script for every test, and
 * cleanup destroys the dialog before tearing the client down.
 */
#include "business/object_dialog.h"
#include "core/navigation.h"

#include "client_fixture.h"
#include "coro_wait.h"
#include "view_harness.h"
#include "workspace_script.h"

#include <QBuffer>
#include <QPainter>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

// Builds the exact target string that script answers are keyed on, so it has to match what the
// dialog requests. The name is percent-encoded, but exclude is appended raw. With no exclude the
// string ends in "exclude=", which is the form checked for a new object.
QString namesTarget(const QString &name, const QString &exclude = {})
{
    return QStringLiteral("business/names?name=") + QString::fromLatin1(QUrl::toPercentEncoding(name))
        + QStringLiteral("&exclude=") + exclude;
}

// Draws the same 32x32 picture on a transparent background and returns it as PNG bytes. Tests can
// therefore compare an upload body with a second call to this function.
QByteArray logoBytes()
{
    QImage image(QSize(32, 32), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xCC, 0xA3, 0x5B));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(2, 2, 28, 28));
    painter.setBrush(QColor(0x0F, 0x1A, 0x1C));
    painter.drawRect(QRect(11, 9, 10, 14));
    // Painting must end before the image is saved, or the PNG may not hold the finished drawing.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The logo uploads answer from this list in order (the last one repeats).
std::function<std::optional<Answer>(const RecordedRequest &)> uploadsAnswer(QList<Answer> answers)
{
    // The queue sits behind a shared_ptr so that every copy of the returned std::function consumes
    // the same list.
    auto left = std::make_shared<QList<Answer>>(std::move(answers));
    return [left](const RecordedRequest &request) -> std::optional<Answer> {
        // Gives no answer for targets other than uploads, so all other requests are left to the
        // script.
        if (!WorkspaceScript::target(request).startsWith("media/uploads"))
            return std::nullopt;
        // Takes answers in order while more than one is left, then repeats the last. With [507,
        // 202], the first upload gets 507 and every later upload gets 202.
        return left->size() > 1 ? left->takeFirst() : left->first();
    };
}

// Matches the whole target including the query, so "business/objects" does not count requests to
// "business/objects/o9".
QList<RecordedRequest> requestsTo(const FakeService &fake, const QString &path)
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : fake.requests()) {
        if (WorkspaceScript::target(request) == path)
            found.append(request);
    }
    return found;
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
    // Stays empty until the dialog emits finished; after that it holds the saved flag.
    std::optional<bool> finished;

    // When set, the picker throws OrderApiException with this message instead of returning an
    // image.
    std::optional<QString> logoPickFailure;
    // Counts every picker call, including calls for shapes that get no answer.
    int logoPicks = 0;

    ObjectDialog::Options options(std::chrono::milliseconds delay)
    {
        ObjectDialog::Options options;
        options.nameCheckDelay = delay;
        // A 1ms poll interval keeps tests that wait for an uploaded asset to become ready fast.
        options.assetWait.interval = 1ms;
        options.pickLogo = [this](PhotoShape shape) -> QCoro::Task<std::optional<QByteArray>> {
            ++logoPicks;
            if (!shape.logo)
                co_return std::nullopt; // only the logo shape answers
            // The exception is thrown inside the coroutine, so the dialog meets it when it awaits
            // the pick.
            if (logoPickFailure)
                throw OrderApiException(*logoPickFailure);
            co_return logoBytes();
        };
        return options;
    }

    void make(std::optional<QVariantMap> object = std::nullopt, std::chrono::milliseconds delay = 50ms)
    {
        ObjectDialog::Options options = this->options(delay);
        dialog = std::make_unique<ObjectDialog>(client.api.get(), std::move(object), options);
        // Connected before open(), so a finished signal from any later step is recorded.
        connect(dialog.get(), &ObjectDialog::finished, this, [this](bool saved) { finished = saved; });
        dialog->open();
    }

    void answerName(const QString &name, bool available, const QString &exclude = {})
    {
        // Each answer carries one match, which the dialog shows as "Совпадения: Похожий объект".
        script.answers.insert(namesTarget(name, exclude),
                              {{"available", available},
                               {"matches", QJsonArray{QJsonObject{{"name", "Похожий объект"}}}}});
    }

private slots:
    void init()
    {
        client.setUpClient();
        // Reassigning the script clears the answers, held targets and before hook left by the
        // previous test.
        script = WorkspaceScript();
        script.install(*client.fake);
        finished.reset();
        logoPickFailure.reset();
        logoPicks = 0;
    }

    void cleanup()
    {
        // The dialog holds client.api's raw pointer, so it is destroyed before the client is torn
        // down.
        dialog.reset();
        client.tearDownClient();
    }

    // Edits inside the pause make one check, for the text as it is then.
    void typingAndRevertingChecksOnce()
    {
        answerName("Цех1", true);
        // A 200ms pause leaves room for all three edits to land inside it.
        make(std::nullopt, 200ms);
        dialog->setField("name", "Цех1");
        dialog->setField("name", "Цех12");
        dialog->setField("name", "Цех1");
        // The dialog reports checking as soon as an edit starts the pause, before any request is
        // sent.
        QVERIFY(dialog->checking());
        QCOMPARE(dialog->nameStatus(), QStringLiteral("Проверяем название…"));
        QTRY_VERIFY(!dialog->checking());
        // One request for the final text proves that the earlier edits were dropped.
        QCOMPARE(nameChecks(*client.fake), 1);
        QCOMPARE(WorkspaceScript::target(client.fake->requests().first()), namesTarget("Цех1"));
        QCOMPARE(dialog->nameStatus(), QStringLiteral("Название свободно"));
        QCOMPARE(dialog->matchesText(), QStringLiteral("Совпадения: Похожий объект"));
    }

    void lateAnswerForOldTextIgnored()
    {
        answerName("Старое имя", false);
        answerName("Новое имя", true);
        // Holds the old name's answer so that it can be released after the newer check has
        // finished.
        script.held.insert(namesTarget("Старое имя"));
        make();
        dialog->setField("name", "Старое имя");
        // Waiting until the old request is held makes sure that request really went out.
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

        // The rows show that a free name needs at least four characters after trimming, a
        // one-character name sends no check, and an edit after a finished check disables save
        // until the new name is checked.
        QTest::newRow("free, 4 characters") << "Цех1" << true << "" << true << true;
        QTest::newRow("taken") << "Ковра Маркет" << false << "" << true << false;
        QTest::newRow("free, 3 characters") << "Цех" << true << "" << true << false;
        QTest::newRow("one character: no check") << "Ц" << true << "" << false << false;
        // After trimming this is two characters: a check is still sent, but saving stays off.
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
        // With an empty editAfter the held target is a name-only empty query that no row sends, so
        // nothing is actually held.
        script.held.insert(namesTarget(editAfter));
        make(std::nullopt, 10ms);
        dialog->setField("name", name);
        // A row that expects no check waits 50ms, five times the 10ms pause, before the request
        // count is read.
        if (checked)
            QTRY_COMPARE(dialog->checkedName(), name);
        else
            QTest::qWait(50);
        QCOMPARE(nameChecks(*client.fake), checked ? 1 : 0);
        // The edit starts a check that stays held, so canSave is read while the new name is
        // unchecked.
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
        // The exclude "o1" keeps the object's own name from being reported as taken.
        answerName("Ковра Маркет", true, "o1");
        make(object);
        QCOMPARE(dialog->title(), QStringLiteral("Профиль объекта"));
        // The kind of an existing object cannot be changed.
        QVERIFY(!dialog->kindEditable());
        QVERIFY(!dialog->available());
        QTRY_VERIFY(dialog->canSave());
        // Opening an existing object checks its name with the exclude, and that check is the first
        // request sent.
        QCOMPARE(WorkspaceScript::target(client.fake->requests().first()), namesTarget("Ковра Маркет", "o1"));

        script.answers.insert("business/objects/o1", {{"object", QJsonObject{{"id", "o1"}}}});
        // Saving an existing object updates it at its own id and sends back the loaded values,
        // such as address, kind and available.
        QVERIFY(!waitVoid(dialog->runSave()));
        QCOMPARE(finished, std::optional<bool>(true));
        const RecordedRequest &save = client.fake->requests().last();
        QCOMPARE(WorkspaceScript::target(save), QStringLiteral("business/objects/o1"));
        const QJsonObject body = QJsonDocument::fromJson(save.body).object();
        QCOMPARE(body.value("address").toString(), QStringLiteral("г. Бишкек"));
        // An owner_patronymic that was never loaded is sent as an empty string.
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
        // Kind index 5 maps to "production", as the check after the failed save shows.
        dialog->selectKind(5);
        QTRY_VERIFY(dialog->canSave());
        // The queued 409 answers the next request, which is the save.
        client.fake->enqueue(Answer::json(409, "{\"error\":\"name_taken\"}"));
        QVERIFY(!waitVoid(dialog->runSave()));
        // After the failure the dialog stays open, stops saving, shows an error and keeps every
        // field and the kind.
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
        // Cancelling emits finished(false), even with a name entered.
        QCOMPARE(finished, std::optional<bool>(false));
    }

    // The object is created, then the logo upload fails: the dialog stays
    // with the upload's message; the next save updates that same object and
    // sends the logo again, waiting until it is prepared.
    void logoFailureAfterCreateRetriesOnTheSameObject()
    {
        answerName("Цех Новый", true);
        // The first logo upload fails with 507 and the second is queued as m2, which the asset
        // answer then reports as ready.
        script.before = uploadsAnswer({Answer::json(507, "{\"error\":\"media_storage_full\"}"),
                                       Answer::json(202, "{\"asset\":{\"id\":\"m2\",\"status\":\"queued\"}}")});
        script.answers.insert("business/objects", {{"object", QJsonObject{{"id", "o9"}}}});
        script.answers.insert("business/objects/o9", {{"object", QJsonObject{{"id", "o9"}}}});
        script.answers.insert("media/assets/m2", {{"asset", QJsonObject{{"id", "m2"}, {"status", "ready"}}}});
        make(std::nullopt, 10ms);
        // The creator of a new object may set its logo.
        QVERIFY(dialog->canLogo());
        dialog->setField("name", "Цех Новый");
        QTRY_VERIFY(dialog->canSave());
        QVERIFY(!waitVoid(dialog->runChooseLogo()));
        QVERIFY(dialog->hasChosenLogo());
        QCOMPARE(dialog->chosenLogo().size(), QSize(32, 32));

        // The create succeeds and stores o9, then the upload fails: the error is shown, and the
        // chosen logo and the saved id are both kept.
        QVERIFY(!waitVoid(dialog->runSave()));
        QVERIFY(!finished);
        QVERIFY(!dialog->saving());
        QCOMPARE(dialog->error(), QStringLiteral("Хранилище заполнено."));
        QCOMPARE(dialog->savedId(), QStringLiteral("o9"));
        QVERIFY(dialog->hasChosenLogo());
        QVERIFY(requestsTo(*client.fake, "feed/objects/o9/logo").isEmpty());

        QVERIFY(dialog->canSave());
        // The retry updates o9 instead of creating again, uploads the same bytes a second time,
        // polls m2 once, and links the logo with media_id m2.
        QVERIFY(!waitVoid(dialog->runSave()));
        QCOMPARE(finished, std::optional<bool>(true));
        QCOMPARE(requestsTo(*client.fake, "business/objects").size(), 1);
        QCOMPARE(requestsTo(*client.fake, "business/objects/o9").size(), 1);
        const QList<RecordedRequest> uploads = requestsTo(*client.fake, "media/uploads?object_id=o9&purpose=logo");
        QCOMPARE(uploads.size(), 2);
        QCOMPARE(uploads.last().body, logoBytes());
        QCOMPARE(requestsTo(*client.fake, "media/assets/m2").size(), 1);
        const QList<RecordedRequest> logo = requestsTo(*client.fake, "feed/objects/o9/logo");
        QCOMPARE(logo.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(logo.first().body).object(), (QJsonObject{{"media_id", "m2"}}));
    }

    // "Убрать логотип" then save sends media_id null; only owners and
    // managers (and a new object's creator) may touch the logo at all.
    void logoRemovalAndWhoMayChangeIt_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("canLogo");

        QTest::newRow("owner") << "owner" << true;
        QTest::newRow("manager") << "manager" << true;
        QTest::newRow("cashier") << "cashier" << false;
        QTest::newRow("viewer") << "viewer" << false;
    }

    void logoRemovalAndWhoMayChangeIt()
    {
        QFETCH(QString, role);
        QFETCH(bool, canLogo);
        const QVariantMap object{{"id", "o1"}, {"name", "Ковра Маркет"}, {"kind", "shop"}, {"role", role},
                                 {"logo_url", "media/logos/o1.png"}};
        answerName("Ковра Маркет", true, "o1");
        script.answers.insert("business/objects/o1", {{"object", QJsonObject{{"id", "o1"}}}});
        // The object already has a logo_url, which the dialog turns into a URL on the fake's base.
        make(object, 10ms);
        QCOMPARE(dialog->canLogo(), canLogo);
        QCOMPARE(dialog->canRemoveLogo(), canLogo);
        QCOMPARE(dialog->logoUrl(), QUrl(client.fake->baseUrl() + "media/logos/o1.png"));
        // For roles that may not touch the logo, removeLogo and runChooseLogo do nothing and the
        // picker is never called.
        dialog->removeLogo();
        QVERIFY(!waitVoid(dialog->runChooseLogo()));
        QCOMPARE(logoPicks, canLogo ? 1 : 0);
        // For allowed roles, removing again clears the logo just chosen as well as the existing
        // one.
        dialog->removeLogo();
        QCOMPARE(dialog->logoRemoved(), canLogo);
        QCOMPARE(dialog->hasChosenLogo(), false);
        QCOMPARE(dialog->logoUrl().isEmpty(), canLogo);

        QTRY_VERIFY(dialog->canSave());
        QVERIFY(!waitVoid(dialog->runSave()));
        QCOMPARE(finished, std::optional<bool>(true));
        // A removal sends no upload, only a logo request whose media_id is JSON null.
        QVERIFY(requestsTo(*client.fake, "media/uploads?object_id=o1&purpose=logo").isEmpty());
        const QList<RecordedRequest> logo = requestsTo(*client.fake, "feed/objects/o1/logo");
        QCOMPARE(logo.size(), canLogo ? 1 : 0);
        if (canLogo) {
            const QJsonObject body = QJsonDocument::fromJson(logo.first().body).object();
            QVERIFY(body.contains("media_id"));
            QVERIFY(body.value("media_id").isNull());
        }
    }

    // A picker failure is the dialog's error; the chosen logo stays as it was.
    void logoPickFailureShowsItsMessage()
    {
        make();
        QVERIFY(!waitVoid(dialog->runChooseLogo()));
        QVERIFY(dialog->hasChosenLogo());
        // The first pick succeeded; this second pick throws, so its message becomes the dialog's
        // error.
        logoPickFailure = QStringLiteral("Фото должно быть не больше 12 МБ.");
        QVERIFY(!waitVoid(dialog->runChooseLogo()));
        QCOMPARE(dialog->error(), *logoPickFailure);
        // A failed pick leaves the earlier chosen logo in place.
        QVERIFY(dialog->hasChosenLogo());
    }

    // "Отмена" after a save that created the object but failed at the logo
    // still reports the object as saved, with its id, so the workspace
    // picks it up.
    void cancelAfterHalfFailedSaveReportsSaved()
    {
        // openObjectDialog pushes the dialog onto this navigation; the test reads it back from row
        // 0's StateRole.
        Navigation navigation(nullptr);
        answerName("Цех Новый", true);
        script.before = uploadsAnswer({Answer::json(202, "{\"asset\":{\"id\":\"m3\",\"status\":\"queued\"}}")});
        script.answers.insert("business/objects", {{"object", QJsonObject{{"id", "o9"}}}});
        // The upload is queued as m3, but polling reports it failed with a decode error, which the
        // dialog shows as a message.
        script.answers.insert("media/assets/m3",
                              {{"asset", QJsonObject{{"id", "m3"}, {"status", "failed"}, {"error", "photo_decode_failed"}}}});
        std::optional<ObjectDialogResult> result;
        auto opened = [&]() -> QCoro::Task<void> {
            result = co_await openObjectDialog(client.api.get(), std::nullopt, &navigation, options(10ms));
        };
        // The coroutine is started now; result stays empty until the dialog finishes.
        auto running = opened();
        auto *shown = qobject_cast<ObjectDialog *>(navigation.data(navigation.index(0), Navigation::StateRole).value<QObject *>());
        QVERIFY(shown);
        shown->setField("name", "Цех Новый");
        QTRY_VERIFY(shown->canSave());
        QVERIFY(!waitVoid(shown->runChooseLogo()));
        QVERIFY(!waitVoid(shown->runSave()));
        QCOMPARE(shown->error(), QStringLiteral("Не удалось подготовить файл: не удалось прочитать изображение"));
        // After the half-failed save the dialog stays open, so no result has been delivered yet.
        QVERIFY(!result);
        QVERIFY(requestsTo(*client.fake, "feed/objects/o9/logo").isEmpty());

        // Cancelling still reports the object as saved, with id o9, and pops the dialog so the
        // navigation depth returns to 0.
        shown->cancel();
        QTRY_VERIFY(result);
        QVERIFY(result->saved);
        QCOMPARE(result->savedId, QStringLiteral("o9"));
        QCOMPARE(navigation.depth(), 0);
    }

    // The dialog as a person sees it with a logo chosen.
    void screenshots()
    {
        const QVariantMap object{{"id", "o1"}, {"name", "Ковра Маркет"}, {"kind", "shop"}, {"role", "owner"},
                                 {"address", "г. Бишкек, ул. Токтогула 1"}, {"available", true}};
        answerName("Ковра Маркет", true, "o1");
        make(object, 10ms);
        // A logo is chosen before the view loads, so the view shows the logo actions and the
        // profile title.
        QVERIFY(!waitVoid(dialog->runChooseLogo()));
        QTRY_VERIFY(dialog->canSave());
        ViewHarness harness;
        // The view for ObjectDialog's meta object is loaded with viewState set to this dialog;
        // load errors become the failure message.
        QVERIFY2(harness.load(Navigation::viewSource(&ObjectDialog::staticMetaObject),
                              {{"viewState", QVariant::fromValue(dialog.get())}}),
                 qPrintable(harness.errors()));
        for (const char *shown : {"▣  Установить логотип", "Убрать логотип", "Профиль объекта", "Название свободно"})
            QVERIFY2(harness.showsText(QString::fromUtf8(shown)), shown);
        // The grabbed image is saved under a fixed name.
        QVERIFY(ViewHarness::save(harness.grab(), "object-dialog-logo"));
    }
};

// Runs every private slot as a test, with init and cleanup around each one.
QTEST_MAIN(TestObjectDialog)
#include "tst_object_dialog.moc"
