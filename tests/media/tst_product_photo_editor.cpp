// The product photo editor against the scripted fake service: the upload,
// the preparation wait, the attach with the expected photo, removal, the
// refusals, leaving during the wait, and its page as a person sees it.

#include "media/product_photo_editor.h"

#include "core/navigation.h"

#include "client_fixture.h"
#include "coro_wait.h"
#include "view_harness.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

// The upload target names the product's object and the product, with purpose photo.
const QString kUpload = QStringLiteral("media/uploads?object_id=o1&purpose=photo&product_id=p1");
const QString kAttach = QStringLiteral("feed/products/p1/photo");
const QString kPoll = QStringLiteral("media/assets/a1");
// The photo the editor opens with; the handler serves a 400 × 400 picture here for the page.
const QString kCurrentPhoto = QStringLiteral("media/products/p1/ph0.png");

QString target(const RecordedRequest &request)
{
    return request.target.mid(int(qstrlen("/kovra/api/")));
}

// A filled square with an ellipse inset by a fifth of each side. For 48 × 48, 48 / 5 is 9, so the
// ellipse spans 30 × 30 from (9, 9).
QByteArray picture(QColor colour, QSize size = QSize(48, 48))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setBrush(QColor(0xCC, 0xA3, 0x5B));
    painter.drawEllipse(QRect(QPoint(0, 0), size).adjusted(size.width() / 5, size.height() / 5, -size.width() / 5,
                                                          -size.height() / 5));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// photo_id ph0 is what the attach must send as expected_photo_id. Without a photo, both keys are
// left out.
QVariantMap product(bool withPhoto = true)
{
    QVariantMap record{{"id", "p1"}, {"object_id", "o1"}, {"name", "Чайник эмалированный 2 л"}};
    if (withPhoto) {
        record.insert("photo_id", "ph0");
        record.insert("photo_url", kCurrentPhoto);
    }
    return record;
}

// The error key is only added when a code is given.
QByteArray assetJson(const QString &status, const QString &error = {})
{
    QJsonObject asset{{"id", "a1"}, {"status", status}, {"purpose", "photo"}};
    if (!error.isEmpty())
        asset.insert("error", error);
    return QJsonDocument(QJsonObject{{"asset", asset}}).toJson(QJsonDocument::Compact);
}

}

class TestProductPhotoEditor : public QObject
{
    Q_OBJECT

    ClientFixture client;
    // What the fake service answers: the upload's asset status, then the
    // statuses of the polls in order (the last one repeats).
    QString uploadStatus;
    QStringList pollStatuses;
    // Counts poll requests the handler answered, including held ones; it also picks which status
    // the next poll gets.
    int polls = 0;
    // What the attach request gets: a product with photo_id a1 by default, replaced per test.
    Answer attachAnswer;
    bool holdPolls = false;
    // The bytes the scripted pick answers with, read at call time, so a change before a later
    // choose takes effect.
    QByteArray picked;
    // When set, the pick throws OrderApiException with this message instead of answering.
    std::optional<QString> pickFailure;
    // Rebuilt by make and dropped in cleanup before the client goes away.
    std::unique_ptr<ProductPhotoEditor> editor;

    void make(QVariantMap record = product(), int attempts = 60)
    {
        ProductPhotoEditor::Options options;
        options.pollInterval = 1ms;
        options.pollAttempts = attempts;
        // Reads this test's fields each time it is called, so tests steer the pick by changing
        // picked or pickFailure between choices.
        options.pick = [this](PhotoShape shape) -> QCoro::Task<std::optional<QByteArray>> {
            if (shape.logo || shape.cover)
                co_return std::nullopt; // a product photo is always a square
            if (pickFailure)
                throw OrderApiException(*pickFailure);
            // Copies the bytes before co_return, so later changes to picked do not reach this
            // answer.
            QByteArray bytes = picked;
            co_return bytes;
        };
        editor = std::make_unique<ProductPhotoEditor>(client.api.get(), std::move(record), options);
    }

    QList<RecordedRequest> sent(const QString &path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : client.fake->requests()) {
            if (target(request) == path)
                found.append(request);
        }
        return found;
    }

private slots:
    void init()
    {
        client.setUpClient();
        uploadStatus = "processing";
        pollStatuses = {"ready"};
        polls = 0;
        holdPolls = false;
        // The attach answer reports photo_id a1, which savePreparesThenAttaches checks in the
        // editor's result.
        attachAnswer = Answer::json(
            200, QJsonDocument(QJsonObject{{"product", QJsonObject{{"id", "p1"}, {"photo_id", "a1"},
                                                                   {"photo_url", "media/products/p1/a1.jpg"}}}})
                     .toJson(QJsonDocument::Compact));
        picked = picture(Qt::darkCyan);
        pickFailure.reset();
        client.fake->setHandler([this](const RecordedRequest &request) {
            const QString path = target(request);
            if (path == kUpload)
                return Answer::json(202, assetJson(uploadStatus));
            if (path == kPoll) {
                // The index is capped at the last status, so the last one repeats. With
                // processing, processing, ready, polls 0, 1 and 2 get those, and any later poll
                // gets ready again.
                Answer answer = Answer::json(200, assetJson(pollStatuses.value(std::min(polls, int(pollStatuses.size()) - 1))));
                ++polls;
                // The poll counter has already grown when the answer is held, so a held poll
                // counts as sent.
                answer.held = holdPolls;
                return answer;
            }
            if (path == kAttach)
                return attachAnswer;
            if (path == kCurrentPhoto) {
                Answer answer = Answer::json(200, picture(QColor(0x24, 0x3b, 0x40), QSize(400, 400)));
                answer.contentType = "image/png";
                return answer;
            }
            return Answer::json(404, "{\"error\":\"not_found\"}");
        });
    }

    void cleanup()
    {
        // The editor goes first because it was built on the client's api.
        editor.reset();
        client.tearDownClient();
    }

    // Nothing to save until a photo is chosen or the removal asked for; a
    // product without a photo has nothing to remove.
    void saveNeedsAChange()
    {
        make(product(false));
        QVERIFY(!editor->canSave());
        QVERIFY(!editor->canRemove());
        // With nothing to remove, the request is ignored and removing stays false.
        editor->removePhoto();
        QVERIFY(!editor->removing());
        // The save finishes without error yet sends nothing, since there is no change.
        QVERIFY(!waitVoid(editor->runSave()));
        QVERIFY(client.fake->requests().isEmpty());

        QVERIFY(!waitVoid(editor->runChoose()));
        QVERIFY(editor->hasNewPhoto());
        // The default pick is the 48 × 48 picture from init.
        QCOMPARE(editor->newPhoto().size(), QSize(48, 48));
        QVERIFY(editor->canSave());
    }

    // The upload names the product's object and the product; the photo is
    // attached only once it is ready, against the photo the editor opened with.
    void savePreparesThenAttaches_data()
    {
        QTest::addColumn<QString>("uploaded");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("expectedPolls");
        QTest::addColumn<QString>("expectedError"); // empty: attached and closed

        // Ready in the upload answer skips polling entirely.
        QTest::newRow("ready in the upload answer: no poll") << "ready" << QStringList{"ready"} << 60 << 0 << "";
        QTest::newRow("ready on the third poll") << "queued" << QStringList{"processing", "processing", "ready"} << 60
                                                 << 3 << "";
        // With three attempts and ready on the third poll, the last allowed poll still leads to
        // the attach.
        QTest::newRow("ready on the last allowed poll") << "queued" << QStringList{"processing", "processing", "ready"}
                                                        << 3 << 3 << "";
        // A failed poll stops the wait after two polls, and nothing is attached.
        QTest::newRow("failed while preparing")
            << "queued" << QStringList{"processing", "failed"} << 60 << 2
            << "Не удалось подготовить фото. Старое фото сохранено; выберите другое или повторите.";
        QTest::newRow("failed in the upload answer")
            << "failed" << QStringList{"failed"} << 60 << 0
            << "Не удалось подготовить фото. Старое фото сохранено; выберите другое или повторите.";
        // Sixty processing answers use all sixty attempts, and the wait ends with its own message.
        QTest::newRow("never ready: sixty polls") << "queued" << QStringList{"processing"} << 60 << 60
                                                  << "Подготовка затянулась. Старое фото сохранено. Повторите позже.";
    }

    void savePreparesThenAttaches()
    {
        QFETCH(QString, uploaded);
        QFETCH(QStringList, statuses);
        QFETCH(int, attempts);
        QFETCH(int, expectedPolls);
        QFETCH(QString, expectedError);

        uploadStatus = uploaded;
        pollStatuses = statuses;
        make(product(), attempts);
        QVERIFY(!waitVoid(editor->runChoose()));
        QVERIFY(!waitVoid(editor->runSave()));

        const QList<RecordedRequest> uploads = sent(kUpload);
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(uploads.first().method, QByteArray("POST"));
        // The upload body is the picked bytes unchanged.
        QCOMPARE(uploads.first().body, picked);
        QCOMPARE(polls, expectedPolls);
        QVERIFY(!editor->saving());
        // The status line is empty once saving is over, whether it succeeded or failed.
        QVERIFY(editor->status().isEmpty());

        const QList<RecordedRequest> attaches = sent(kAttach);
        if (expectedError.isEmpty()) {
            QCOMPARE(attaches.size(), 1);
            const QJsonObject body = QJsonDocument::fromJson(attaches.first().body).object();
            // The attach sends the uploaded asset's id together with the photo the editor opened
            // with.
            QCOMPARE(body.value("media_id").toString(), QStringLiteral("a1"));
            QCOMPARE(body.value("expected_photo_id").toString(), QStringLiteral("ph0"));
            // A successful save closes the editor and keeps the service's product as the result.
            QVERIFY(!editor->shown());
            QVERIFY(editor->result());
            QCOMPARE(editor->result()->value("photo_id").toString(), QStringLiteral("a1"));
        } else {
            QVERIFY(attaches.isEmpty());
            QCOMPARE(editor->error(), expectedError);
            QVERIFY(editor->shown());
            // The chosen photo stays for another try.
            QVERIFY(editor->hasNewPhoto());
            QVERIFY(editor->canSave());
        }
    }

    // "Удалить фото" then save: no upload, media_id null; a pick afterwards
    // cancels the removal.
    void removalSendsNullAndAPickCancelsIt()
    {
        make();
        QVERIFY(editor->canRemove());
        QVERIFY(!waitVoid(editor->runChoose()));
        // Asking for removal drops the chosen photo but still leaves something to save.
        editor->removePhoto();
        QVERIFY(editor->removing());
        QVERIFY(!editor->hasNewPhoto());
        QVERIFY(editor->canSave());

        // A new pick cancels the removal and brings a new photo back.
        QVERIFY(!waitVoid(editor->runChoose()));
        QVERIFY(!editor->removing());
        QVERIFY(editor->hasNewPhoto());

        editor->removePhoto();
        // Saving a removal sends no upload.
        QVERIFY(!waitVoid(editor->runSave()));
        QVERIFY(sent(kUpload).isEmpty());
        const QList<RecordedRequest> attaches = sent(kAttach);
        QCOMPARE(attaches.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(attaches.first().body).object();
        // media_id must be present and null, not missing.
        QVERIFY(body.contains("media_id"));
        QVERIFY(body.value("media_id").isNull());
        QCOMPARE(body.value("expected_photo_id").toString(), QStringLiteral("ph0"));
        QVERIFY(editor->result());
    }

    // A photo changed elsewhere since the editor opened: refused, the
    // editor stays with the catalogue's message and the chosen photo.
    void photoChangedKeepsEditorOpen()
    {
        // Ready in the upload answer means no polls; only the attach is refused, with 409
        // photo_changed.
        uploadStatus = "ready";
        attachAnswer = Answer::json(409, "{\"error\":\"photo_changed\"}");
        make();
        QVERIFY(!waitVoid(editor->runChoose()));
        QVERIFY(!waitVoid(editor->runSave()));
        QCOMPARE(editor->error(), QStringLiteral("Фото уже изменено. Закройте редактор и откройте актуальную карточку."));
        QVERIFY(editor->shown());
        QVERIFY(!editor->result());
        QVERIFY(!editor->saving());
        QVERIFY(editor->hasNewPhoto());
    }

    // A pick that fails shows its message; one that is cancelled changes nothing.
    void pickOutcomes()
    {
        make();
        pickFailure = QStringLiteral("Фото должно быть не больше 12 МБ.");
        // runChoose itself finishes without error even though the pick threw; the message lands in
        // error() instead.
        QVERIFY(!waitVoid(editor->runChoose()));
        QCOMPARE(editor->error(), *pickFailure);
        QVERIFY(!editor->hasNewPhoto());

        pickFailure.reset();
        QVERIFY(!waitVoid(editor->runChoose()));
        // A successful pick clears the earlier error.
        QVERIFY(editor->error().isEmpty());
        QVERIFY(editor->hasNewPhoto());
    }

    // Leaving during the preparation wait: the page closes with none at once,
    // the wait ends at its next step and nothing is attached.
    void leavingDuringTheWaitAttachesNothing()
    {
        Navigation navigation(nullptr);
        holdPolls = true;
        pollStatuses = {"ready"};
        ProductPhotoEditor::Options options;
        options.navigation = &navigation;
        options.pollInterval = 1ms;
        // This pick ignores the shape and always answers the picked bytes.
        options.pick = [this](PhotoShape) -> QCoro::Task<std::optional<QByteArray>> {
            QByteArray bytes = picked;
            co_return bytes;
        };

        // The outer optional is filled once the opened editor answers; the inner one is that
        // answer, and none means closed without a result.
        std::optional<std::optional<QVariantMap>> outcome;
        // Captures locals by reference; they all outlive the task because the test waits for it
        // before returning.
        auto opened = [&]() -> QCoro::Task<void> {
            outcome = co_await openProductPhotoEditor(client.api.get(), product(), options);
        };
        auto running = opened();
        // Opening pushes the editor page straight away, before anything is awaited.
        QCOMPARE(navigation.depth(), 1);
        auto *page = qobject_cast<ProductPhotoEditor *>(navigation.data(navigation.index(0), Navigation::StateRole).value<QObject *>());
        QVERIFY(page);
        QVERIFY(!waitVoid(page->runChoose()));
        // save starts the saving without being awaited, so the test can act while the upload and
        // the held poll are in flight.
        page->save();
        QVERIFY(page->saving());
        QTRY_COMPARE(client.fake->heldCount(), 1);

        // Cancelling while the poll is still held closes the page and answers none at once.
        page->cancel();
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(!outcome->has_value());
        QCOMPARE(navigation.depth(), 0);

        client.fake->releaseHeld();
        QTest::qWait(100);
        // Released after leaving, the held poll is the only one sent. The wait stops there, and no
        // attach follows.
        QCOMPARE(polls, 1);
        QVERIFY(sent(kAttach).isEmpty());
    }

    // The page as a person sees it: the current photo, then a new one being
    // prepared, then a removal.
    void screenshots()
    {
        make();
        {
        ViewHarness harness;
        // Loads the view registered for the editor's type and gives it the editor as viewState.
        QVERIFY2(harness.load(Navigation::viewSource(&ProductPhotoEditor::staticMetaObject),
                              {{"viewState", QVariant::fromValue(editor.get())}}),
                 qPrintable(harness.errors()));
        for (const char *shown : {"Фото товара", "Чайник эмалированный 2 л", "▣  Медиатека", "✕  Удалить фото",
                                  "Сохранить фото", "Отмена",
                                  "Основное фото · JPEG / PNG / WebP до 12 МБ. Выберите кадр или впишите товар целиком. "
                                  "Изменение сохраняется отдельно от полей карточки."})
            QVERIFY2(harness.showsText(QString::fromUtf8(shown)), shown);
        // Showing the page reads the current photo exactly once.
        QTRY_COMPARE(sent(kCurrentPhoto).size(), 1);
        QVERIFY(ViewHarness::save(harness.grab(), "product-photo-editor"));

        picked = picture(QColor(0x3a, 0x5a, 0x2a), QSize(600, 600));
        QVERIFY(!waitVoid(editor->runChoose()));
        // Holding the poll keeps the page in its saving state for the grab.
        holdPolls = true;
        editor->save();
        QTRY_COMPARE(client.fake->heldCount(), 1);
        QVERIFY(harness.showsText("Загрузка и подготовка фото…"));
        QVERIFY(ViewHarness::save(harness.grab(), "product-photo-editor-saving"));
        // Cancel first, then release the held poll, then give it time to settle before the harness
        // is destroyed at the end of the block.
        editor->cancel();
        client.fake->releaseHeld();
        QTest::qWait(50);
        }

        // Assigning a fresh editor destroys the earlier one; its removal view is loaded
        // separately.
        make();
        editor->removePhoto();
        ViewHarness removal;
        QVERIFY(removal.load(Navigation::viewSource(&ProductPhotoEditor::staticMetaObject),
                             {{"viewState", QVariant::fromValue(editor.get())}}));
        QVERIFY(removal.showsText("Фото будет удалено"));
        QVERIFY(ViewHarness::save(removal.grab(), "product-photo-editor-removal"));
    }
};

QTEST_MAIN(TestProductPhotoEditor)
#include "tst_product_photo_editor.moc"
