// Choosing photos and videos: what the file dialog offers, the size limits
// judged before reading, the cropping dialog's place on the stack and its
// answers, cancelling and screens that go away, and the wait for an uploaded
// file against the scripted fake service.

#include "core/file_picker.h"
#include "core/navigation.h"
#include "core/order_api_exception.h"
#include "media/crop_photo.h"
#include "media/media_pick.h"

#include "client_fixture.h"
#include "coro_wait.h"
#include "photo_fixtures.h"
#include "scripted_picker.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace kovra;
using namespace kovra::test;

Q_DECLARE_METATYPE(kovra::PhotoShape)

namespace {

// Photo limit in bytes: 12 × 1024 × 1024, the 12 МБ of the refusal text. A file of exactly this
// size must pass; one byte more must be refused.
constexpr qint64 kPhotoLimit = 12'582'912;
// Video limit in bytes: 80 × 1024 × 1024, the 80 МБ of the refusal text. It is checked at the same
// boundary as the photo limit.
constexpr qint64 kVideoLimit = 83'886'080;
// These are compared character for character with what messageOf pulls out of the pick's
// exception, so they must match the library's wording exactly.
const QString kPhotoTooLarge = QStringLiteral("Фото должно быть не больше 12 МБ.");
const QString kVideoTooLarge = QStringLiteral("Выберите видео до 80 МБ, вертикальное, не длиннее 60 секунд.");

// A task left running while the test works the dialogs it opens.
template<typename T>
struct Running
{
    // Written by drive only after value or error is stored, so a test that sees done true through
    // QTRY_VERIFY already has the outcome.
    bool done = false;
    // Filled only when the task returned normally; left empty when error is set.
    std::optional<T> value;
    // The task's exception, kept rather than thrown so the test can read its message or type after
    // the task has ended.
    std::exception_ptr error;
};

// Awaits the task and stores either its value or whatever it threw in the shared state. No
// exception leaves this coroutine, and done is set on both paths.
template<typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<Running<T>> state)
{
    try {
        state->value = co_await std::move(task);
    } catch (...) {
        // Every exception type is caught here, not only service errors, so messageOf can tell the
        // two apart later.
        state->error = std::current_exception();
    }
    state->done = true;
}

// Starts the task and returns its state at once. The test can then work the file and cropping
// dialogs the task opens while polling done.
template<typename T>
std::shared_ptr<Running<T>> start(QCoro::Task<T> task)
{
    auto state = std::make_shared<Running<T>>();
    // The shared pointer is passed by value, so the coroutine frame keeps its own reference and
    // the state lives as long as either side needs it.
    drive<T>(std::move(task), state);
    return state;
}

// Turns a stored exception into comparable text. No exception gives an empty string and
// OrderApiException gives its message. Any other type gives a fixed marker, so an unexpected
// exception fails a comparison instead of matching an empty expectation.
QString messageOf(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const OrderApiException &failure) {
        return failure.message();
    } catch (...) {
        return QStringLiteral("<not a service error>");
    }
}

// Gives the top screen's state object as T, or null when the stack is empty or the top is of
// another type. QTRY_VERIFY polls this to wait for a dialog to appear.
template<typename T>
T *top(Navigation &navigation)
{
    if (navigation.depth() == 0)
        return nullptr;
    // The top is row depth − 1; with one dialog open, depth is 1 and row 0 is read. qobject_cast
    // yields null on a type mismatch.
    return qobject_cast<T *>(
        navigation.data(navigation.index(navigation.depth() - 1), Navigation::StateRole).value<QObject *>());
}

// Builds one asset answer. status is put inside quotes but error is put in raw, so callers pass a
// JSON literal: the default null or a quoted code.
QByteArray assetAnswer(const QByteArray &status, const QByteArray &error = "null")
{
    // assetAnswer("ready") gives
    // {"asset":{"id":"a1","purpose":"cover","status":"ready","error":null,"url":"media/a1.jpg"}}.
    return R"({"asset":{"id":"a1","purpose":"cover","status":")" + status + R"(","error":)" + error
        + R"(,"url":"media/a1.jpg"}})";
}

}

using PickResult = std::optional<QByteArray>;

class MediaPickTest : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;
    // Made anew in init and dropped in cleanup, so no screen left by one test is seen by the next.
    std::unique_ptr<Navigation> navigation;
    // Outlives the tests; init clears its scripted answer and its record of offered type groups.
    // In the cancelled test, an unset next is expected to make the pick answer none.
    ScriptedPicker picker;

    // Every pick gets the stack for its dialogs and the scripted picker. windowFileDialog builds
    // its own context with a null picker instead.
    MediaContext context() { return MediaContext{navigation.get(), &picker}; }

    // Returns the written file's path, or an empty string when the open fails or fewer bytes than
    // given are written.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

    // A file of exactly `size` bytes that takes no room on disk.
    QString sparseFile(const QString &name, qint64 size)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        // resize grows the new empty file to size without writing data, so even the 64 GiB rows
        // need almost no disk. An empty path reports failure.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            return {};
        return path;
    }

private Q_SLOTS:
    void init()
    {
        navigation = std::make_unique<Navigation>(nullptr);
        // Resetting both means each test's checks on offered start from no calls.
        picker.next.reset();
        picker.offered.clear();
    }

    // Dropping the stack closes any dialog a failed test left open.
    void cleanup() { navigation.reset(); }

    // One group of file types per kind, and the chosen path as it was chosen.
    void offeredTypes_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<QString>("contentType");

        QTest::newRow("photo") << false << QStringLiteral("Фото JPEG / PNG / WebP")
                               << QStringList{"jpg", "jpeg", "png", "webp"} << QStringLiteral("public.image");
        QTest::newRow("video") << true << QStringLiteral("Видео MP4 / MOV") << QStringList{"mp4", "mov"}
                               << QStringLiteral("public.movie");
    }

    void offeredTypes()
    {
        QFETCH(bool, video);
        QFETCH(QString, label);
        QFETCH(QStringList, extensions);
        QFETCH(QString, contentType);
        picker.next = QStringLiteral("/somewhere/Кадр 1.jpg");
        // The path contains a space and Cyrillic letters and must come back unchanged. value holds
        // the pick's optional path, and value_or turns none into an empty string.
        const auto chosen = wait(chooseMedia(context(), video));
        QVERIFY(!chosen.error);
        QCOMPARE(chosen.value->value_or(QString()), QStringLiteral("/somewhere/Кадр 1.jpg"));
        // Exactly one file dialog was asked for, and it offered exactly one group of types.
        QCOMPARE(picker.offered.size(), 1);
        QCOMPARE(picker.offered[0].size(), 1);
        const FileTypeGroup &group = picker.offered[0][0];
        QCOMPARE(group.label, label);
        QCOMPARE(group.extensions, extensions);
        QCOMPARE(group.contentTypes, QStringList{contentType});
    }

    // Without a picker of its own the pick shows the window's file dialog.
    void windowFileDialog()
    {
        const QString path = writeFile("photo.png", encoded(bands(QSize(8, 8), {Qt::red}, Qt::Horizontal), "png"));
        // With a null picker the pick must push a FileChooser onto the stack rather than finish by
        // itself.
        auto running = start(chooseMedia(MediaContext{navigation.get(), nullptr}));
        QTRY_VERIFY(top<FileChooser>(*navigation));
        FileChooser *chooser = top<FileChooser>(*navigation);
        // The filter is the label followed by the extensions as glob patterns in parentheses, the
        // form Qt file dialogs take.
        QCOMPARE(chooser->nameFilters(), QStringList{"Фото JPEG / PNG / WebP (*.jpg *.jpeg *.png *.webp)"});
        // Answers the chooser as the user would, with the written file's URL.
        chooser->choose(QUrl::fromLocalFile(path));
        QTRY_VERIFY(running->done);
        QCOMPARE(running->value->value_or(QString()), path);
        // The chooser must leave the stack once answered.
        QCOMPARE(navigation->depth(), 0);
    }

    // Sizes are judged before a byte is read: the limit itself passes, one
    // byte more is refused. A huge sparse file proves that nothing is read.
    void sizeLimits_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("refusal");

        QTest::newRow("photo at the limit") << false << kPhotoLimit << QString();
        QTest::newRow("photo one byte over") << false << kPhotoLimit + 1 << kPhotoTooLarge;
        // qint64(64) << 30 is 68 719 476 736 bytes (64 GiB), far over both limits. The shift is
        // done in 64 bits so it does not overflow.
        QTest::newRow("photo of 64 GiB") << false << (qint64(64) << 30) << kPhotoTooLarge;
        QTest::newRow("video at the limit") << true << kVideoLimit << QString();
        QTest::newRow("video one byte over") << true << kVideoLimit + 1 << kVideoTooLarge;
        QTest::newRow("video of 64 GiB") << true << (qint64(64) << 30) << kVideoTooLarge;
    }

    void sizeLimits()
    {
        QFETCH(bool, video);
        QFETCH(qint64, size);
        QFETCH(QString, refusal);
        picker.next = sparseFile(video ? "clip.mp4" : "photo.jpg", size);
        // An empty path would mean the sparse file was never made, and the pick would then fail
        // for a different reason.
        QVERIFY(!picker.next->isEmpty());
        // The caller object bounds the pick's life; the cancelled test shows that destroying it
        // ends the pick with none.
        QObject caller;
        // The conditional compiles because both picks return the same task type, so one Running
        // type serves both branches.
        auto running = video ? start(chooseVideoBytes(context(), &caller))
                             : start(chooseCroppedPhoto(context(), &caller, PhotoShape{}));
        // A refused pick ends with the service error and never pushes a dialog.
        if (!refusal.isEmpty()) {
            QTRY_VERIFY(running->done);
            QCOMPARE(messageOf(running->error), refusal);
            QCOMPARE(navigation->depth(), 0);
            return;
        }
        // An accepted video is read whole. At the limit that is 83 886 080 zero bytes, all
        // returned.
        if (video) {
            QTRY_VERIFY(running->done);
            QVERIFY2(!running->error, qPrintable(messageOf(running->error)));
            QCOMPARE(running->value->value_or(QByteArray()).size(), size);
            return;
        }
        // The photo passes to the cropping dialog, which finds no picture in
        // the zeros and says so; the user cancels.
        QTRY_VERIFY(top<CropPhoto>(*navigation));
        CropPhoto *dialog = top<CropPhoto>(*navigation);
        // The dialog reports its decoding error later, so the test waits for the message before
        // cancelling.
        QTRY_VERIFY(!dialog->error().isEmpty());
        dialog->cancel();
        QTRY_VERIFY(running->done);
        QVERIFY(!running->error);
        // Cancelling answers none, not an error.
        QVERIFY(!*running->value);
        QCOMPARE(navigation->depth(), 0);
    }

    void unreadableChoice_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("path");
        QTest::newRow("photo missing") << false << QStringLiteral("missing.jpg");
        QTest::newRow("photo is a folder") << false << QStringLiteral("folder.jpg");
        QTest::newRow("video missing") << true << QStringLiteral("missing.mp4");
    }

    void unreadableChoice()
    {
        QFETCH(bool, video);
        QFETCH(QString, path);
        // Makes a directory named folder.jpg, so that row points at something that exists but is
        // not a readable file. The missing rows name files never written.
        QDir(folder.path()).mkdir("folder.jpg");
        picker.next = folder.filePath(path);
        QObject caller;
        const auto outcome = video ? wait(chooseVideoBytes(context(), &caller))
                                   : wait(chooseCroppedPhoto(context(), &caller, PhotoShape{}));
        // A missing file and a directory both give the same message, and no dialog is left open.
        QCOMPARE(messageOf(outcome.error), QStringLiteral("Не удалось прочитать выбранный файл."));
        QCOMPARE(navigation->depth(), 0);
    }

    // The whole pick: the dialog sits on the stack as a dialog, answers with
    // the framed photo in the shape's format, and leaves the stack.
    void framedPhoto_data()
    {
        QTest::addColumn<PhotoShape>("shape");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QByteArray>("format");
        // The default shape must give a 1080 × 1080 JPEG. The other rows expect 608 × 1080 JPEG
        // and 512 × 512 PNG.
        QTest::newRow("square") << PhotoShape{} << QSize(1080, 1080) << QByteArray("jpeg");
        QTest::newRow("cover") << PhotoShape{true, false} << QSize(608, 1080) << QByteArray("jpeg");
        QTest::newRow("logo") << PhotoShape{false, true} << QSize(512, 512) << QByteArray("png");
    }

    void framedPhoto()
    {
        QFETCH(PhotoShape, shape);
        QFETCH(QSize, size);
        QFETCH(QByteArray, format);
        // The 2000 × 3000 source is larger than every expected output in both sides, so each
        // result is scaled down and cropped by the dialog.
        picker.next = writeFile("photo.jpg", encoded(bands(QSize(2000, 3000), {Qt::red, Qt::blue}, Qt::Vertical), "jpeg"));
        QObject caller;
        // The screens' pick: the same as choosing directly.
        const PhotoPick pick = croppedPhotoPick(context(), &caller);
        auto running = start(pick(shape));
        QTRY_VERIFY(top<CropPhoto>(*navigation));
        // With depth 1, row 0 is the top. The cropping screen must be pushed with the Dialog kind.
        QCOMPARE(navigation->data(navigation->index(0), Navigation::KindRole).value<Navigation::Kind>(),
                 Navigation::Kind::Dialog);
        CropPhoto *dialog = top<CropPhoto>(*navigation);
        // The dialog fits the whole picture exactly when the shape's logo flag is set.
        QCOMPARE(dialog->fitWhole(), shape.logo);
        // Accepting before decoding ends would have nothing to frame, so the test waits for
        // decoded first.
        QTRY_VERIFY(dialog->decoded());
        dialog->accept();
        QTRY_VERIFY(running->done);
        QVERIFY2(!running->error, qPrintable(messageOf(running->error)));
        const QByteArray bytes = running->value->value_or(QByteArray());
        // The answer's encoding and decoded size both come from the shape, not from the JPEG that
        // was picked.
        QCOMPARE(formatOf(bytes), format);
        QCOMPARE(QImage::fromData(bytes).size(), size);
        QCOMPARE(navigation->depth(), 0);
    }

    // Cancelling anywhere, or the window's stack closing the dialog, answers
    // none and leaves nothing behind.
    void cancelled_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("file dialog") << QStringLiteral("file");
        QTest::newRow("cropping dialog") << QStringLiteral("cancel");
        QTest::newRow("stack closes the dialog") << QStringLiteral("close");
        QTest::newRow("asking screen goes away") << QStringLiteral("caller");
    }

    void cancelled()
    {
        QFETCH(QString, how);
        // The file row leaves next unset, so no photo is chosen and the cropping dialog never
        // opens.
        if (how != QLatin1String("file"))
            picker.next = writeFile("photo.png", encoded(bands(QSize(64, 64), {Qt::red}, Qt::Horizontal), "png"));
        // Kept in a unique_ptr so the caller row can destroy the asking object while the dialog is
        // open.
        auto caller = std::make_unique<QObject>();
        auto running = start(chooseCroppedPhoto(context(), caller.get(), PhotoShape{}));
        if (how != QLatin1String("file")) {
            QTRY_VERIFY(top<CropPhoto>(*navigation));
            CropPhoto *dialog = top<CropPhoto>(*navigation);
            QTRY_VERIFY(dialog->decoded());
            if (how == QLatin1String("cancel"))
                dialog->cancel();
            else if (how == QLatin1String("close"))
                navigation->close(dialog);
            else
                caller.reset();
        }
        // Every route ends the same way: no error, none as the answer, an empty stack, and one
        // file dialog offered.
        QTRY_VERIFY(running->done);
        QVERIFY2(!running->error, qPrintable(messageOf(running->error)));
        QVERIFY(!*running->value);
        QCOMPARE(navigation->depth(), 0);
        QCOMPARE(picker.offered.size(), 1);
    }

    // A screen gone before its pick is used gets none without any dialog.
    void pickOfAGoneScreen()
    {
        picker.next = writeFile("photo.png", encoded(bands(QSize(64, 64), {Qt::red}, Qt::Horizontal), "png"));
        auto caller = std::make_unique<QObject>();
        const PhotoPick pick = croppedPhotoPick(context(), caller.get());
        // The asking object is gone before the pick is called.
        caller.reset();
        const auto outcome = wait(pick(PhotoShape{}));
        QVERIFY(!outcome.error);
        QVERIFY(!*outcome.value);
        // Nothing offered means the file dialog was never asked for.
        QVERIFY(picker.offered.isEmpty());
        QCOMPARE(navigation->depth(), 0);
    }

    // The wait for an uploaded file: until ready, the service's failure as a
    // phrase, a wait that runs out, and a failed request that ends it at once.
    void waitAsset_data()
    {
        // answers are served one per request in order, attempts is the wait's limit, and requests
        // is how many polls must have been sent.
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("requests");

        // Ready comes in the third answer, so three requests are made.
        QTest::newRow("ready after preparing")
            << QList<QByteArray>{assetAnswer("pending"), assetAnswer("processing"), assetAnswer("ready")} << 5
            << QString() << 3;
        // A failed status ends the wait at once, and its code becomes a phrase. Here two requests
        // are made.
        QTest::newRow("failed, square required")
            << QList<QByteArray>{assetAnswer("pending"), assetAnswer("failed", R"("photo_square_required")")} << 5
            << QStringLiteral("Не удалось подготовить файл: выберите квадратный кадр") << 2;
        // An unknown code and a null error (next row) both fall back to the same generic phrase.
        QTest::newRow("failed, unknown code")
            << QList<QByteArray>{assetAnswer("failed", R"("disk_on_fire")")} << 5
            << QStringLiteral("Не удалось подготовить файл: попробуйте загрузить другой файл") << 1;
        QTest::newRow("failed, no code") << QList<QByteArray>{assetAnswer("failed")} << 5
                                         << QStringLiteral("Не удалось подготовить файл: попробуйте загрузить другой файл")
                                         << 1;
        // With three attempts, the fourth answer (ready) is never requested, and the wait ends
        // with the still-preparing message.
        QTest::newRow("still preparing when the wait runs out")
            << QList<QByteArray>{assetAnswer("pending"), assetAnswer("pending"), assetAnswer("pending"),
                                 assetAnswer("ready")}
            << 3 << QStringLiteral("Файл ещё готовится. Проверьте публикации объекта позже.") << 3;
    }

    void waitAsset()
    {
        QFETCH(QList<QByteArray>, answers);
        QFETCH(int, attempts);
        QFETCH(QString, message);
        QFETCH(int, requests);
        ClientFixture client;
        client.setUpClient();
        for (const QByteArray &answer : answers)
            client.fake->enqueue(Answer::json(200, answer));
        const auto outcome = wait(kovra::waitAsset(client.api.get(), QStringLiteral("a1"),
                                                   AssetWait{std::chrono::milliseconds(5), attempts}));
        QCOMPARE(messageOf(outcome.error), message);
        if (message.isEmpty()) {
            // On success the value is the asset object itself, so status and id are read at its
            // top level, not under asset.
            QCOMPARE(outcome.value->value("status").toString(), QStringLiteral("ready"));
            QCOMPARE(outcome.value->value("id").toString(), QStringLiteral("a1"));
        }
        QCOMPARE(client.fake->requests().size(), requests);
        // Every poll is a GET of the same asset under the /kovra/api/ prefix.
        for (const RecordedRequest &request : client.fake->requests()) {
            QCOMPARE(request.method, QByteArray("GET"));
            QCOMPARE(request.target, QStringLiteral("/kovra/api/media/assets/a1"));
        }
        client.tearDownClient();
    }

    void waitEndsOnAFailedRequest()
    {
        ClientFixture client;
        client.setUpClient();
        client.fake->enqueue(Answer::json(200, assetAnswer("pending")));
        client.fake->enqueue(Answer::json(401, R"({"error":"login_required"})"));
        // Any poll after the queue runs out would get ready. A wait that kept going past the 401
        // would therefore succeed, and the checks below would fail.
        client.fake->setDefault(Answer::json(200, assetAnswer("ready")));
        const auto outcome = wait(kovra::waitAsset(client.api.get(), QStringLiteral("a1"),
                                                   AssetWait{std::chrono::milliseconds(5), 10}));
        QVERIFY(outcome.error);
        bool expired = false;
        try {
            // Only SessionExpiredException counts; any other exception leaves expired false.
            std::rethrow_exception(outcome.error);
        } catch (const SessionExpiredException &) {
            expired = true;
        } catch (...) {
        }
        QVERIFY(expired);
        // The 401 ends the wait on the second request, well before the ten attempts allowed.
        QCOMPARE(client.fake->requests().size(), 2);
        client.tearDownClient();
    }
};

QTEST_MAIN(MediaPickTest)
#include "tst_media_pick.moc"
