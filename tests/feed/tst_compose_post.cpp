// The post composer against the scripted service: new photo and video posts
// with what they upload and send, edits with the revision and the keys they
// leave out, waits for prepared files, retries that upload only what is
// missing, questions before replacing files or leaving, the opening of an
// edit, and pictures of the dialog for a person to look at.

#include "feed/compose_post.h"

#include "core/navigation.h"
#include "core/social_state.h"

#include "client_fixture.h"
#include "compose_script.h"
#include "coro_wait.h"
#include "view_harness.h"

#include <QAccessible>
#include <QBuffer>
#include <QPainter>
#include <QQuickItem>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;

namespace {

// The exact text the composer shows when the service refuses a save because the post changed since
// the composer opened. staleRevisionKeepsTheForm compares it verbatim, and editScreenshots looks
// for it on screen.
const QString kPostChanged = QStringLiteral(
    "Публикация уже изменена. Черновик остаётся в форме; откройте свежую запись перед повторным сохранением.");

// A picked photo: a square of one colour with a ring, as JPEG.
QByteArray jpeg(const QColor &colour, QSize size = QSize(600, 600))
{
    // The default is a 600×600 square, and covers pass 608×1080 for a portrait frame. Each colour
    // gives different bytes, so tests can tell uploads apart by comparing bytes.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    // For the default size the pen is 600/20 = 30 px wide. The ellipse box starts at (150,150) and
    // is 300×300, so the ring sits in the middle half of the image.
    painter.setPen(QPen(colour.lighter(160), size.width() / 20));
    painter.drawEllipse(QRect(QPoint(size.width() / 4, size.height() / 4), size / 2));
    // Painting must end before the image is encoded, or the JPEG could miss the ring.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The result of save is not checked, so an encoding failure would show up as an empty byte
    // array rather than as an error.
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// Sorting makes key lists comparable regardless of JSON order. Comparing the whole sorted list is
// how tests prove that a key was left out of a request body.
QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// A value that is not an array gives an empty list, because toArray returns an empty array.
// Entries that are not strings become empty strings.
QStringList texts(const QJsonValue &list)
{
    QStringList out;
    for (const QJsonValue &value : list.toArray())
        out << value.toString();
    return out;
}

// Keeps the drafts' order, so a comparison also checks the order of files, not just their kinds.
QStringList purposes(const ComposePost &composer)
{
    QStringList out;
    for (const MediaDraft &draft : composer.drafts())
        out << draft.purpose;
    return out;
}

// Answers every question the composer asks, after it has been shown, and
// remembers which were asked.
struct Answers
{
    // Each question is added once, in the order asked, when it first appears on a changed signal.
    QList<ComposePost::Question> asked;
    // Read when the queued answer runs, not when the question appears. A test can therefore change
    // it between setup picks and the pick under test, as replaceQuestion does.
    bool accept = true;
    // The composer can emit changed several times while one question is open. This flag stops
    // those emissions from recording or answering the same question twice.
    bool pending = false;

    void attach(ComposePost &composer)
    {
        // The composer is the connection's context, so the connection goes away with it. Every
        // test declares Answers before its composer, so the composer is destroyed first and the
        // captured this is never used after Answers is gone.
        QObject::connect(&composer, &ComposePost::changed, &composer, [this, &composer] {
            if (composer.question() == ComposePost::NoQuestion || pending)
                return;
            pending = true;
            asked << composer.question();
            // The answer is queued so it comes after the composer finishes emitting changed and
            // the question is in place. Answering inside the signal would re-enter the composer
            // mid-notification.
            QMetaObject::invokeMethod(
                &composer,
                [this, &composer] {
                    pending = false;
                    composer.answer(accept);
                },
                Qt::QueuedConnection);
        });
    }
};

// An item of the window by object name, popups included.
QQuickItem *findItem(QQuickItem *from, const QString &name)
{
    // A depth-first walk over a stack of items, invisible ones included. If several items share
    // the name, the first one reached in this order is returned.
    QList<QQuickItem *> pending{from};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        if (item->objectName() == name)
            return item;
        pending.append(item->childItems());
    }
    return nullptr;
}

// Visible buttons that screen readers name `name`.
int accessibleButtons(QQuickItem *from, const QString &name)
{
    int found = 0;
    QList<QQuickItem *> pending{from};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        // Returning early here also skips the whole subtree, because an invisible item's children
        // are never queued.
        if (!item->isVisible())
            continue;
        // Items without an accessibility interface give null and are not counted.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
        if (accessible && accessible->role() == QAccessible::Button && accessible->text(QAccessible::Name) == name)
            ++found;
        pending.append(item->childItems());
    }
    return found;
}

}

// Registers Question with Qt's meta-type system so the enum can be stored in a QVariant.
Q_DECLARE_METATYPE(ComposePost::Question)

class ComposePostTest : public QObject
{
    Q_OBJECT

    ClientFixture client;
    // The scripted service state: stored posts, uploads, one-off answers, held requests and
    // preparation timing. init replaces it with a fresh one for every test row.
    ComposeScript script;
    std::unique_ptr<Navigation> navigation;
    // Each photo pick takes the first entry. An empty queue or a nullopt entry answers as if the
    // picker was cancelled.
    QList<std::optional<QByteArray>> photos; // what the next photo picks answer
    QList<std::optional<QByteArray>> videos;
    // Photo picks and cover picks both go through photoPick, so this list holds one entry per pick
    // of either kind.
    QList<PhotoShape> shapes;                // the shapes photo picks were asked for
    // Counts calls to the video picker, whether or not a video was queued.
    int videoPicks = 0;

    // Each call builds a new context whose pick callbacks read and consume this test's queues.
    // Anything a test queues before a pick is therefore what the composer receives.
    FeedContext context()
    {
        FeedContext context;
        context.navigation = navigation.get();
        context.photoPick = [this](PhotoShape shape) -> QCoro::Task<std::optional<QByteArray>> {
            shapes << shape;
            // takeFirst consumes the answer, so a test can tell whether the picker was opened by
            // checking how many entries are left.
            co_return photos.isEmpty() ? std::nullopt : photos.takeFirst();
        };
        context.videoPick = [this]() -> QCoro::Task<std::optional<QByteArray>> {
            ++videoPicks;
            co_return videos.isEmpty() ? std::nullopt : videos.takeFirst();
        };
        context.assetWait = AssetWait{std::chrono::milliseconds(5), 20};
        return context;
    }

    static QVariantMap object()
    {
        // The id o1 appears later in upload objectIds and in the path feed/objects/o1/posts. The
        // kind shop decides whether products are read when an edit opens.
        return {{"id", "o1"}, {"name", "Ковра Маркет"}, {"kind", "shop"}};
    }

    static QVariantList products()
    {
        // Product indices as the composer sees them are shifted by one. chooseProduct(1) means p1
        // and chooseProduct(2) means p2, because entry 0 is the no-product choice.
        return {QVariantMap{{"id", "p1"}, {"name", "Лепёшка"}}, QVariantMap{{"id", "p2"}, {"name", "Чай зелёный"}}};
    }

    std::unique_ptr<ComposePost> newComposer()
    {
        // nullopt for the post makes this a new post, and true allows file editing.
        return std::make_unique<ComposePost>(context(), client.api.get(), object(), products(), std::nullopt, true);
    }

    // An edit of `post`, which the service keeps too.
    std::unique_ptr<ComposePost> editComposer(const QJsonObject &post, bool mediaEditable = true)
    {
        // Stored before the composer is built, so the service already knows the post. Tests that
        // write script.posts afterwards are imitating changes made elsewhere.
        script.posts.insert(post.value("id").toString(), post);
        return std::make_unique<ComposePost>(context(), client.api.get(), object(), products(), post.toVariantMap(),
                                             mediaEditable);
    }

    void pick(ComposePost &composer, const QString &purpose, const QByteArray &bytes)
    {
        (purpose == "video" ? videos : photos) << bytes;
        // waitVoid gives an error when the pick failed, and the check asserts that none came back.
        // The pick still runs through the composer's own rules, such as the replace question or
        // the limit on drafts.
        QVERIFY(!waitVoid(composer.runPick(purpose)));
    }

    // The JSON bodies the fake client recorded for that path, in the order they were sent.
    QList<QJsonObject> sentTo(const QString &where) const { return ComposeScript::bodies(*client.fake, where); }
    // Matches by prefix, so counting feed/posts/e1 would also count feed/posts/e1/public. Counting
    // media/assets counts the polls for file preparation.
    int requestsTo(const QString &prefix) const
    {
        int count = 0;
        for (const RecordedRequest &request : client.fake->requests())
            count += FeedScript::path(request).startsWith(prefix) ? 1 : 0;
        return count;
    }

private Q_SLOTS:
    void init()
    {
        // Every test function and data row gets a fresh client and script, so recorded requests
        // and uploads never carry over.
        client.setUpClient();
        script = ComposeScript();
        script.install(*client.fake);
        navigation = std::make_unique<Navigation>(nullptr);
        // Picks left unconsumed by the previous row must not answer in this one.
        photos.clear();
        videos.clear();
        shapes.clear();
        videoPicks = 0;
    }

    void cleanup()
    {
        // The navigation stack, and anything pushed on it, is released before the client it talks
        // through is torn down.
        navigation.reset();
        client.tearDownClient();
    }

    // Two photos, a product and a caption with its spaces: uploaded in
    // order, published without waiting for preparation, every key sent.
    void newPhotoPost_data()
    {
        QTest::addColumn<bool>("answerWithPost");
        QTest::newRow("the service answers with the post") << true;
        QTest::newRow("the service answers without it") << false;
    }

    void newPhotoPost()
    {
        QFETCH(bool, answerWithPost);
        // Decides whether the create request returns the post itself or only an acknowledgement.
        script.answerWithPost = answerWithPost;
        auto composer = newComposer();
        // An empty composer cannot save; at least one file is needed before a new post can be
        // published.
        QVERIFY(!composer->canSave());
        const QByteArray first = jpeg(Qt::darkGreen);
        const QByteArray second = jpeg(Qt::darkRed);
        pick(*composer, "photo", first);
        pick(*composer, "photo", second);
        QCOMPARE(purposes(*composer), QStringList({"photo", "photo"}));
        // Leading and trailing spaces are deliberate: the caption is sent exactly as typed, with
        // no trimming.
        composer->setCaption("  Свежий хлеб к чаю  ");
        composer->setTags("хлеб, выпечка");
        // Index 2 selects p2, the second product, because index 0 is the no-product entry.
        composer->chooseProduct(2);
        QVERIFY(composer->canSave());

        QVERIFY(!waitVoid(composer->runSave()));
        // QTRY is used because finishing may follow the save's completion on a later event.
        QTRY_VERIFY(composer->isFinished());

        QCOMPARE(script.uploads.size(), 2);
        QCOMPARE(script.uploads[0].bytes, first);
        QCOMPARE(script.uploads[1].bytes, second);
        for (const auto &upload : script.uploads) {
            QCOMPARE(upload.purpose, "photo");
            QCOMPARE(upload.objectId, "o1");
        }
        const QList<QJsonObject> sent = sentTo("feed/objects/o1/posts");
        QCOMPARE(sent.size(), 1);
        // A new post sends all six keys, even an empty service and a null cover.
        QCOMPARE(sortedKeys(sent[0]), QStringList({"caption", "cover_id", "media_ids", "product_id", "service", "tags"}));
        QCOMPARE(sent[0].value("caption").toString(), "  Свежий хлеб к чаю  ");
        QCOMPARE(sent[0].value("tags").toString(), "хлеб, выпечка");
        QCOMPARE(sent[0].value("service").toString(), "");
        // The script hands out ids u1, u2 and so on in upload order, so this also checks that the
        // photos went up in the order they were picked.
        QCOMPARE(texts(sent[0].value("media_ids")), QStringList({"u1", "u2"}));
        QCOMPARE(sent[0].value("product_id").toString(), "p2");
        QVERIFY(sent[0].value("cover_id").isNull());
        // A new post is published by the service once its files are ready.
        QCOMPARE(requestsTo("media/assets"), 0);

        // With a returned post the result carries its id n1; otherwise it is the {"created": true}
        // acknowledgement.
        QVERIFY(composer->result());
        if (answerWithPost)
            QCOMPARE(composer->result()->value("id").toString(), "n1");
        else
            QCOMPARE(*composer->result(), QVariantMap({{"created", true}}));
    }

    // A photo first, then a video that replaces it after the question, a
    // cover framed as a portrait; the video and then the cover go up.
    void videoPostWithCover()
    {
        // Declared before the composer so the composer is destroyed first.
        Answers answers;
        auto composer = newComposer();
        answers.attach(*composer);
        pick(*composer, "photo", jpeg(Qt::darkGreen));
        // A cover can only belong to a video, so the button stays hidden while a photo is the
        // draft.
        QVERIFY(!composer->showsCoverButton());
        pick(*composer, "video", "clip-bytes");
        // Exactly one question was asked, and Answers accepted it, so the video replaced the
        // photo.
        QCOMPARE(answers.asked, QList<ComposePost::Question>({ComposePost::ReplaceMedia}));
        QCOMPARE(purposes(*composer), QStringList({"video"}));
        QVERIFY(composer->showsCoverButton());

        const QByteArray cover = jpeg(Qt::darkBlue, QSize(608, 1080));
        photos << cover;
        QVERIFY(!waitVoid(composer->runPickCover()));
        // Two shapes: one for the first photo pick and one for the cover pick. The cover flag on
        // the last shape asks the picker for a cover frame.
        QCOMPARE(shapes.size(), 2);
        QVERIFY(shapes.last().cover);
        QVERIFY(composer->hasCover());

        QVERIFY(!waitVoid(composer->runSave()));
        QTRY_VERIFY(composer->isFinished());
        // The video uploads first and the cover second, so the ids follow as u1 for the video and
        // u2 for the cover.
        QCOMPARE(script.uploads.size(), 2);
        QCOMPARE(script.uploads[0].purpose, "video");
        QCOMPARE(script.uploads[0].bytes, QByteArray("clip-bytes"));
        QCOMPARE(script.uploads[1].purpose, "cover");
        QCOMPARE(script.uploads[1].bytes, cover);
        const QJsonObject sent = sentTo("feed/objects/o1/posts").value(0);
        QCOMPARE(texts(sent.value("media_ids")), QStringList({"u1"}));
        QCOMPARE(sent.value("cover_id").toString(), "u2");
    }

    // Which picks ask before replacing the files, and what stays.
    void replaceQuestion_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QStringList>("after");

        const QStringList none;
        QTest::newRow("a photo beside photos") << QStringList{"photo"} << "photo" << true << false
                                               << QStringList{"photo", "photo"};
        QTest::newRow("a first file") << none << "video" << true << false << QStringList{"video"};
        QTest::newRow("a video over photos, replaced") << QStringList{"photo", "photo"} << "video" << true << true
                                                       << QStringList{"video"};
        QTest::newRow("a video over photos, kept") << QStringList{"photo", "photo"} << "video" << false << true
                                                   << QStringList{"photo", "photo"};
        QTest::newRow("a photo over the video, kept") << QStringList{"video"} << "photo" << false << true
                                                      << QStringList{"video"};
        QTest::newRow("a photo over the video, replaced") << QStringList{"video"} << "photo" << true << true
                                                          << QStringList{"photo"};
        QTest::newRow("a video over the video") << QStringList{"video"} << "video" << true << true
                                                << QStringList{"video"};
    }

    void replaceQuestion()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, picked);
        QFETCH(bool, accept);
        QFETCH(bool, asked);
        QFETCH(QStringList, after);
        Answers answers;
        // Setup picks are always accepted so the starting drafts are built as listed. Only the
        // pick under test uses the row's answer.
        answers.accept = true;
        auto composer = newComposer();
        answers.attach(*composer);
        for (const QString &purpose : before)
            pick(*composer, purpose, jpeg(Qt::gray));
        // Forget any questions asked while building the starting drafts, so the count covers only
        // the pick under test.
        answers.asked.clear();
        answers.accept = accept;
        pick(*composer, picked, jpeg(Qt::yellow));
        QCOMPARE(answers.asked.size(), asked ? 1 : 0);
        QCOMPARE(purposes(*composer), after);
        // Whether the question was accepted or declined, the composer ends idle and shows no
        // error.
        QVERIFY(!composer->isBusy());
        QVERIFY(composer->error().isEmpty());
    }

    // Five photos are the most: "Фото" is off, "Видео" still replaces them all.
    void fivePhotosAtMost()
    {
        Answers answers;
        auto composer = newComposer();
        answers.attach(*composer);
        // The loop runs up to kMaxDrafts, and the next check requires 5 drafts, so the test
        // assumes that limit is 5.
        for (int i = 0; i < ComposePost::kMaxDrafts; ++i) {
            QVERIFY(composer->canPickPhoto());
            // Hues 0, 60, 120 and so on give five different images.
            pick(*composer, "photo", jpeg(QColor::fromHsv(i * 60, 120, 160)));
        }
        QCOMPARE(composer->drafts().size(), 5);
        QVERIFY(!composer->canPickPhoto());
        QVERIFY(composer->canPickVideo());
        // A pick asked for anyway opens nothing and adds nothing.
        photos << jpeg(Qt::white);
        QVERIFY(!waitVoid(composer->runPick("photo")));
        // The queued photo is still there, which shows the picker was never opened once the limit
        // was reached.
        QCOMPARE(photos.size(), 1);
        QCOMPARE(composer->drafts().size(), 5);

        pick(*composer, "video", "clip");
        QCOMPARE(answers.asked, QList<ComposePost::Question>({ComposePost::ReplaceMedia}));
        QCOMPARE(purposes(*composer), QStringList({"video"}));
        // After the video replaces the five photos, photo picking is possible again.
        QVERIFY(composer->canPickPhoto());
    }

    // Only the caption changes: the texts and the revision go, nothing of
    // the files or the product; every copy of the post learns the new values.
    void editCaptionOnly_data()
    {
        QTest::addColumn<bool>("answerWithPost");
        QTest::addColumn<bool>("publicFails");
        QTest::addColumn<int>("publicReads");
        QTest::addColumn<int>("likes"); // what the result carries beyond the texts

        // The columns are: the edit answer carries the post, the public read fails, the expected
        // number of public reads, and the expected like_count.
        QTest::newRow("the edit answers with the post") << true << false << 0 << 4;
        QTest::newRow("the post is read afterwards") << false << false << 1 << 4;
        QTest::newRow("the read fails: the typed texts") << false << true << 1 << 0;
    }

    void editCaptionOnly()
    {
        QFETCH(bool, answerWithPost);
        QFETCH(bool, publicFails);
        QFETCH(int, publicReads);
        QFETCH(int, likes);
        script.answerWithPost = answerWithPost;
        if (publicFails)
            script.once["GET feed/posts/e1/public"] << Answer::json(500, R"({"error":"internal"})");
        QJsonObject post = ComposeScript::post("e1", {ComposeScript::item("m1", "photo")});
        QJsonObject kept = post;
        // A like_count of 4 is known only to the service's copy, so it reaches the result only if
        // the result came from the service.
        kept.insert("like_count", 4); // the service's copy knows more than the card's
        auto composer = editComposer(post);
        // Overwrites the copy that editComposer stored, so the service now holds the richer
        // version while the composer keeps the card's.
        script.posts.insert("e1", kept);
        // Nothing is changed yet, so saving is off.
        QVERIFY(!composer->canSave());
        composer->setCaption("Свежий хлеб с утра");
        QVERIFY(composer->canSave());
        composer->setCaption("Свежий хлеб");
        // Typing the original caption back clears the change. Dirtiness is measured against the
        // post as opened, not against earlier edits.
        QVERIFY(!composer->canSave());
        composer->setCaption("Свежий хлеб с утра");

        QVERIFY(!waitVoid(composer->runSave()));
        QTRY_VERIFY(composer->isFinished());
        const QList<QJsonObject> sent = sentTo("feed/posts/e1");
        QCOMPARE(sent.size(), 1);
        // Only the texts, the service and the revision are sent. Files, product and cover are
        // unchanged, so their keys are omitted.
        QCOMPARE(sortedKeys(sent[0]), QStringList({"caption", "expected_updated_at", "service", "tags"}));
        // The revision sent is the updated_at the composer opened with, so the service can refuse
        // if the post has moved on.
        QCOMPARE(sent[0].value("expected_updated_at").toInteger(), 7);
        QCOMPARE(sent[0].value("caption").toString(), "Свежий хлеб с утра");
        QCOMPARE(sent[0].value("tags").toString(), "хлеб");
        QCOMPARE(script.uploads.size(), 0);
        // No public read is needed when the edit answer already carries the post. Otherwise the
        // post is read once afterwards.
        QCOMPARE(requestsTo("feed/posts/e1/public"), publicReads);

        QVERIFY(composer->result());
        QCOMPARE(composer->result()->value("caption").toString(), "Свежий хлеб с утра");
        // The value is 4 when the result came from the service. It is 0 when the read failed and
        // the result was built from the typed texts on the card's copy, which has no like_count.
        QCOMPARE(composer->result()->value("like_count").toInt(), likes);
        SocialState *social = client.api->socialState();
        // The shared social state records which post was edited and what changed, so other copies
        // of the post can catch up.
        QCOMPARE(social->lastPostId().value_or(QString()), "e1");
        QCOMPARE(social->lastPatch().value("caption").toString(), "Свежий хлеб с утра");
        QVariantMap card = post.toVariantMap();
        // apply patches a card copy of the post with the recorded change and reports that it did
        // so.
        QVERIFY(social->apply(card));
        QCOMPARE(card.value("caption").toString(), "Свежий хлеб с утра");
    }

    // Moving a file earlier sends the files in the new order, uploads
    // nothing and waits for nothing.
    void reorderSendsMediaIds()
    {
        auto composer = editComposer(ComposeScript::post(
            "e1", {ComposeScript::item("m1", "photo"), ComposeScript::item("m2", "photo"),
                   ComposeScript::item("m3", "photo")}));
        QVariantList tiles = composer->tiles();
        // The first tile cannot move earlier; only later tiles can.
        QVERIFY(!tiles[0].toMap().value("canMoveEarlier").toBool());
        QVERIFY(tiles[2].toMap().value("canMoveEarlier").toBool());
        // Existing files show their stored path, built here from the media id.
        QCOMPARE(tiles[0].toMap().value("path").toString(), "media/files/m1.jpg");
        // Moving tile 2 earlier swaps it with tile 1, giving the order m1, m3, m2.
        composer->moveEarlier(2);
        // Labels are numbered by position, so m3 now carries the second label.
        QCOMPARE(composer->tiles()[1].toMap().value("label").toString(), "2. Фото");
        QVERIFY(composer->canSave());

        QVERIFY(!waitVoid(composer->runSave()));
        QTRY_VERIFY(composer->isFinished());
        const QJsonObject sent = sentTo("feed/posts/e1").value(0);
        QCOMPARE(texts(sent.value("media_ids")), QStringList({"m1", "m3", "m2"}));
        // Unchanged product and cover stay out of the body even when files are sent.
        QVERIFY(!sent.contains("product_id"));
        QVERIFY(!sent.contains("cover_id"));
        QCOMPARE(script.uploads.size(), 0);
        // Nothing new was uploaded, so there is nothing to wait on before saving.
        QCOMPARE(requestsTo("media/assets"), 0);
    }

    // Someone changed the post meanwhile: the message, and the form keeps
    // everything, the uploaded file among it.
    void staleRevisionKeepsTheForm()
    {
        QJsonObject post = ComposeScript::post("e1", {ComposeScript::item("m1", "photo")});
        auto composer = editComposer(post);
        // The service's copy moves to revision 9 while the composer still holds the 7 it opened
        // with.
        post.insert("updated_at", 9); // saved elsewhere after the composer opened
        script.posts.insert("e1", post);
        pick(*composer, "photo", jpeg(Qt::darkCyan));
        composer->setCaption("Новая подпись");
        // Index 1 selects p1.
        composer->chooseProduct(1);

        QVERIFY(!waitVoid(composer->runSave()));
        QCOMPARE(composer->error(), kPostChanged);
        // Gives the composer time to show that a refused save does not close it later.
        QTest::qWait(20);
        QVERIFY(!composer->isFinished());
        QVERIFY(!composer->isBusy());
        QCOMPARE(composer->caption(), "Новая подпись");
        QCOMPARE(composer->productId().value_or(QString()), "p1");
        // The new photo keeps its uploaded id u1, so a later save after reopening can reuse it
        // instead of uploading again.
        QCOMPARE(composer->drafts().size(), 2);
        QCOMPARE(composer->drafts()[1].uploadedId, "u1");
        QVERIFY(composer->canSave());
        const QJsonObject sent = sentTo("feed/posts/e1").value(0);
        // The request carried the old revision 7, which is why the service refused it.
        QCOMPARE(sent.value("expected_updated_at").toInteger(), 7);
        QCOMPARE(texts(sent.value("media_ids")), QStringList({"m1", "u1"}));
        QCOMPARE(sent.value("product_id").toString(), "p1");
        // The stored caption is still the original, so the refused save changed nothing on the
        // service.
        QCOMPARE(script.posts.value("e1").value("caption").toString(), "Свежий хлеб");
    }

    // A failed third upload: the retry uploads only the third file.
    void retryUploadsOnlyTheRest()
    {
        // The script fails the third upload attempt.
        script.failingUploads = {3};
        auto composer = newComposer();
        const QList<QByteArray> files{jpeg(Qt::red), jpeg(Qt::green), jpeg(Qt::blue)};
        for (const QByteArray &file : files)
            pick(*composer, "photo", file);
        QVERIFY(!waitVoid(composer->runSave()));
        // The composer turns the failed upload into this queue-full message, and no publication is
        // sent.
        QCOMPARE(composer->error(), "Очередь подготовки заполнена. Повторите позже.");
        QCOMPARE(sentTo("feed/objects/o1/posts").size(), 0);

        QVERIFY(!waitVoid(composer->runSave()));
        QTRY_VERIFY(composer->isFinished());
        // Four attempts: three in the first save and one in the retry. Only three uploads
        // succeeded, so files already uploaded were not sent again.
        QCOMPARE(script.uploadAttempts, 4);
        QCOMPARE(script.uploads.size(), 3);
        QCOMPARE(script.uploads[2].bytes, files[2]);
        QCOMPARE(texts(sentTo("feed/objects/o1/posts").value(0).value("media_ids")), QStringList({"u1", "u2", "u3"}));
    }

    // The answer to the publication was lost: the same request again, with
    // the files uploaded the first time, and the service answers the post
    // it made then.
    void lostAnswerRepeatsTheSameRequest()
    {
        // The service creates the post but the answer to the create request is cut off, so the
        // client sees a failure.
        script.once["POST feed/objects/o1/posts"] << Answer::of(Answer::Mode::Truncate);
        auto composer = newComposer();
        pick(*composer, "photo", jpeg(Qt::red));
        pick(*composer, "photo", jpeg(Qt::blue));
        composer->setCaption("Лепёшки из тандыра");
        QVERIFY(!waitVoid(composer->runSave()));
        QVERIFY(!composer->error().isEmpty());
        QVERIFY(!composer->isFinished());
        // One post already exists on the service even though the composer reports an error.
        QCOMPARE(script.created, 1);

        QVERIFY(!waitVoid(composer->runSave()));
        QTRY_VERIFY(composer->isFinished());
        // The retry reuses the two uploaded ids rather than uploading the photos again.
        QCOMPARE(script.uploads.size(), 2);
        const QList<QJsonObject> sent = sentTo("feed/objects/o1/posts");
        QCOMPARE(sent.size(), 2);
        // The second create body is identical to the first, so the service can recognise the
        // repeat. The creation count stays at 1 and the original post n1 comes back.
        QCOMPARE(sent[1], sent[0]);
        QCOMPARE(script.created, 1);
        QCOMPARE(composer->result()->value("id").toString(), "n1");
    }

    // An edit that adds files waits for each to be prepared, saying which
    // one; a failed preparation stops the save before anything is sent.
    void editWaitsForPreparation_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<bool>("withCover");
        QTest::addColumn<QString>("failure"); // the preparation error of the new file
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QString>("error");

        // File 2 is the newly added one; the existing m1 is file 1.
        const QString preparing = QStringLiteral("Проверка и подготовка файла 2… Прежняя публикация сохранена.");
        QTest::newRow("a photo added") << "photo" << false << QString()
                                       << QStringList{"Загрузка 2 / 2", preparing} << QString();
        // The service's preparation error code for the new file is shown to the person as this
        // message.
        QTest::newRow("a photo refused") << "photo" << false << "photo_square_required"
                                         << QStringList{"Загрузка 2 / 2", preparing}
                                         << "Не удалось подготовить файл: выберите квадратный кадр";
        QTest::newRow("a video with its cover")
            << "video" << true << QString()
            << QStringList{"Загрузка 1 / 1", "Проверка и подготовка файла 1… Прежняя публикация сохранена.",
                           "Подготовка обложки…"}
            << QString();
    }

    void editWaitsForPreparation()
    {
        QFETCH(QString, picked);
        QFETCH(bool, withCover);
        QFETCH(QString, failure);
        QFETCH(QStringList, statuses);
        QFETCH(QString, error);
        Answers answers;
        auto composer = editComposer(ComposeScript::post("e1", {ComposeScript::item("m1", "photo")}));
        answers.attach(*composer);
        // u1 answers not ready for 2 polls and u2 for 1. For the video row, u1 is the video and u2
        // its cover.
        script.pollsBeforeReady = {{"u1", 2}, {"u2", 1}};
        if (!failure.isEmpty())
            script.failedAssets.insert("u1", failure);
        pick(*composer, picked, jpeg(Qt::magenta));
        if (withCover) {
            photos << jpeg(Qt::darkYellow, QSize(608, 1080));
            QVERIFY(!waitVoid(composer->runPickCover()));
        }
        QStringList seen;
        // Connected after the picks, so only statuses from the save are seen. A status is recorded
        // only when it differs from the last one recorded, so repeated changed signals count once.
        QObject::connect(composer.get(), &ComposePost::changed, composer.get(), [&] {
            if (!composer->status().isEmpty() && (seen.isEmpty() || seen.last() != composer->status()))
                seen << composer->status();
        });

        QVERIFY(!waitVoid(composer->runSave()));
        QCOMPARE(seen, statuses);
        QCOMPARE(composer->error(), error);
        // A failed preparation stops the save before the edit request goes out.
        QCOMPARE(sentTo("feed/posts/e1").size(), error.isEmpty() ? 1 : 0);
        if (error.isEmpty()) {
            // Three polls for u1: two not-ready answers and then the ready one.
            QCOMPARE(script.polls.value("u1"), 3);
            const QJsonObject sent = sentTo("feed/posts/e1").value(0);
            QCOMPARE(sent.contains("cover_id"), withCover);
            if (withCover)
                QCOMPARE(sent.value("cover_id").toString(), "u2");
        }
    }

    // Leaving: at once when nothing changed, after "Выйти без сохранения?"
    // otherwise; a tap outside goes the same way, and nothing leaves while
    // a save runs.
    void closing_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("outside"); // a tap outside instead of "Отмена"
        QTest::addColumn<bool>("leave");   // the answer to the question
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("closed");

        QTest::newRow("unchanged") << false << false << true << false << true;
        QTest::newRow("unchanged, tap outside") << false << true << true << false << true;
        QTest::newRow("changed, back to editing") << true << false << false << true << false;
        QTest::newRow("changed, leave") << true << false << true << true << true;
        QTest::newRow("changed, tap outside, back") << true << true << false << true << false;
    }

    void closing()
    {
        QFETCH(bool, edited);
        QFETCH(bool, outside);
        QFETCH(bool, leave);
        QFETCH(bool, asked);
        QFETCH(bool, closed);
        Answers answers;
        // The answer Answers gives when the leave question appears.
        answers.accept = leave;
        auto composer = editComposer(ComposeScript::post("e1", {ComposeScript::item("m1", "photo")}));
        answers.attach(*composer);
        if (edited)
            composer->setTags("хлеб, чай");
        if (outside)
            composer->dismiss();
        else
            QVERIFY(!waitVoid(composer->runClose()));
        // QTRY waits for a possible close. The short wait and the second check then make sure a
        // declined question does not close the composer later.
        QTRY_COMPARE(composer->isFinished(), closed);
        QTest::qWait(20);
        QCOMPARE(composer->isFinished(), closed);
        QCOMPARE(answers.asked.size(), asked ? 1 : 0);
        // Leaving never produces a result, with or without a question.
        QVERIFY(!composer->result());
        // Staying after the question keeps the typed tags.
        QCOMPARE(composer->tags(), edited ? QStringLiteral("хлеб, чай") : QStringLiteral("хлеб"));
    }

    void nothingLeavesWhileSaving()
    {
        Answers answers;
        auto composer = newComposer();
        answers.attach(*composer);
        pick(*composer, "photo", jpeg(Qt::red));
        // The fake client holds the upload request until it is released, which keeps the save
        // running.
        script.held.insert("POST media/uploads");
        // Started without waiting, so the test can act while the save is running.
        composer->save();
        QTRY_VERIFY(composer->isBusy());
        // Waits until the upload is actually held, so the actions below happen mid-save.
        QTRY_COMPARE(client.fake->heldCount(), 1);
        // Leaving, closing and picking while busy are all ignored: no question is asked and the
        // composer does not finish.
        composer->dismiss();
        composer->close();
        composer->pickPhoto();
        QTest::qWait(30);
        QVERIFY(answers.asked.isEmpty());
        QVERIFY(!composer->isFinished());
        QCOMPARE(composer->drafts().size(), 1);
        // Once released, the save completes with the single draft.
        client.fake->releaseHeld();
        QTRY_VERIFY(composer->isFinished());
        QCOMPARE(texts(sentTo("feed/objects/o1/posts").value(0).value("media_ids")), QStringList({"u1"}));
    }

    // Without the service's leave to edit files, only the texts and the
    // product can change.
    void editWithoutMediaEditing()
    {
        // false withholds the service's permission to edit files.
        auto composer = editComposer(ComposeScript::post("e1", {ComposeScript::item("v1", "video")}), false);
        QVERIFY(!composer->canPickPhoto());
        QVERIFY(!composer->canPickVideo());
        QVERIFY(!composer->showsCoverButton());
        const QVariantMap tile = composer->tiles().value(0).toMap();
        QVERIFY(!tile.value("canRemove").toBool());
        QVERIFY(!tile.value("canMoveEarlier").toBool());
        // A video tile shows its poster image path rather than the video file.
        QCOMPARE(tile.value("path").toString(), "media/files/v1-poster.jpg");
        photos << jpeg(Qt::red);
        videos << QByteArray("clip");
        // All three picks are refused without opening a picker, so the queued photo and video are
        // left untouched.
        QVERIFY(!waitVoid(composer->runPick("photo")));
        QVERIFY(!waitVoid(composer->runPick("video")));
        QVERIFY(!waitVoid(composer->runPickCover()));
        // Removing a file is refused too, so the video remains.
        composer->removeDraft(0);
        QCOMPARE(photos.size(), 1);
        QCOMPARE(videos.size(), 1);
        QCOMPARE(purposes(*composer), QStringList({"video"}));
        QVERIFY(!composer->dirty());
        // The product can still change; choosing p1 is the only change, so it is sent alongside
        // the texts and revision.
        composer->chooseProduct(1);
        QVERIFY(!waitVoid(composer->runSave()));
        QTRY_VERIFY(composer->isFinished());
        QCOMPARE(sortedKeys(sentTo("feed/posts/e1").value(0)),
                 QStringList({"caption", "expected_updated_at", "product_id", "service", "tags"}));
    }

    // A removed video takes its cover along: photos never carry one.
    void coverGoesWithTheVideo()
    {
        auto composer = newComposer();
        pick(*composer, "video", "clip");
        photos << jpeg(Qt::darkBlue, QSize(608, 1080));
        QVERIFY(!waitVoid(composer->runPickCover()));
        QVERIFY(composer->hasCover());
        // Removing the video also clears its cover.
        composer->removeDraft(0);
        QVERIFY(!composer->hasCover());
        pick(*composer, "photo", jpeg(Qt::red));
        QVERIFY(!waitVoid(composer->runSave()));
        QTRY_VERIFY(composer->isFinished());
        // Only the photo goes up; the cover picked earlier is never uploaded.
        QCOMPARE(script.uploads.size(), 1);
        QVERIFY(sentTo("feed/objects/o1/posts").value(0).value("cover_id").isNull());
    }

    // A post linked to a product the object no longer lists keeps the link
    // as its own entry until another is chosen.
    void productEntries()
    {
        QJsonObject post = ComposeScript::post("e1", {ComposeScript::item("m1", "photo")});
        // A product the object's list does not contain, so it cannot be shown under its own name.
        post.insert("product", QJsonObject{{"id", "gone"}, {"name", "Снятый товар"}});
        auto composer = editComposer(post);
        // Entries run: no product, the current link, then the object's products. The link to the
        // missing product gets its own entry.
        QCOMPARE(composer->productEntries(),
                 QStringList({"Без товара", "Текущая связь с товаром", "Лепёшка", "Чай зелёный"}));
        QCOMPARE(composer->productIndex(), 1);
        // Choosing the current link again is no change.
        composer->chooseProduct(1);
        QVERIFY(!composer->dirty());
        composer->chooseProduct(0);
        // Switching to no product is a change, and it is sent as a null product_id.
        QVERIFY(composer->dirty());
        QVERIFY(!waitVoid(composer->runSave()));
        QTRY_VERIFY(composer->isFinished());
        QVERIFY(sentTo("feed/posts/e1").value(0).value("product_id").isNull());
    }

    // Opening an edit: the products of a shop or a warehouse, the service's
    // leave to edit files, and nothing opened when the first steps fail or
    // the asking screen went away.
    void editPublicationOpens_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("mediaEdit");
        QTest::addColumn<bool>("capabilitiesFail");
        QTest::addColumn<bool>("mediaHaveIds");
        QTest::addColumn<bool>("productsRead");
        QTest::addColumn<bool>("editable");

        QTest::newRow("shop") << "shop" << true << false << true << true << true;
        QTest::newRow("warehouse") << "warehouse" << true << false << true << true << true;
        QTest::newRow("workshop") << "workshop" << true << false << true << false << true;
        QTest::newRow("files not editable") << "shop" << false << false << true << true << false;
        QTest::newRow("capabilities fail") << "shop" << true << true << true << true << false;
        QTest::newRow("files without ids") << "shop" << true << false << false << true << false;
    }

    void editPublicationOpens()
    {
        QFETCH(QString, kind);
        QFETCH(bool, mediaEdit);
        QFETCH(bool, capabilitiesFail);
        QFETCH(bool, mediaHaveIds);
        QFETCH(bool, productsRead);
        QFETCH(bool, editable);
        // Controls whether the service's edit capabilities allow file editing.
        script.mediaEdit = mediaEdit;
        // One product for this test, so a composer whose products were read has two entries: no
        // product and this one.
        script.products = {QJsonObject{{"id", "p1"}, {"name", "Лепёшка"}}};
        // A failure with a non-JSON body still lets the composer open, but files become not
        // editable.
        if (capabilitiesFail)
            script.once["GET feed/edit-capabilities"] << Answer::json(500, "<html>oops</html>");
        QJsonObject post = ComposeScript::post("e1", {ComposeScript::item("m1", "photo")});
        post.insert("object", QJsonObject{{"id", "o1"}, {"name", "Ковра Маркет"}, {"kind", kind}});
        // Files without ids cannot be referenced in an edit, so file editing is turned off.
        if (!mediaHaveIds)
            post.insert("media", QJsonArray{FeedScript::photo("m1.jpg")});
        script.posts.insert("e1", post);

        QObject caller;
        bool opened = false;
        // Checks the composer on top of the stack when it is pushed. The opened flag makes the
        // checks run only once, since the stack changes again later.
        QObject::connect(navigation.get(), &Navigation::stackChanged, navigation.get(), [&] {
            if (navigation->depth() == 0)
                return;
            auto *composer = qobject_cast<ComposePost *>(
                navigation->data(navigation->index(navigation->depth() - 1), Navigation::StateRole).value<QObject *>());
            if (!composer || opened)
                return;
            opened = true;
            QVERIFY(composer->editing());
            QCOMPARE(composer->title(), "Правка · Ковра Маркет");
            QCOMPARE(composer->mediaEditable(), editable);
            QCOMPARE(composer->productEntries().size(), productsRead ? 2 : 1);
            // Queued so the edit and save happen after the push has finished. The save is what
            // ends editPublication with a result.
            QMetaObject::invokeMethod(composer, [composer] { composer->setCaption("Другая подпись"); composer->save(); },
                                      Qt::QueuedConnection);
        });
        const Outcome<std::optional<QVariantMap>> outcome =
            wait(editPublication(context(), client.api.get(), post.toVariantMap(), &caller));
        QVERIFY(!outcome.error);
        QVERIFY(opened);
        QVERIFY(outcome.value && *outcome.value);
        QCOMPARE((*outcome.value)->value("caption").toString(), "Другая подпись");
        // Products are read for shops and warehouses but not for a workshop.
        QCOMPARE(requestsTo("business/objects/o1/products"), productsRead ? 1 : 0);
        // A finished save takes the composer off the stack.
        QCOMPARE(navigation->depth(), 0);
    }

    void editPublicationFailures()
    {
        // The products cannot be read: a transient message, nothing opens.
        script.once["GET business/objects/o1/products"] << Answer::json(403, R"({"error":"forbidden"})");
        const QVariantMap post = ComposeScript::post("e1", {ComposeScript::item("m1", "photo")}).toVariantMap();
        QObject caller;
        Outcome<std::optional<QVariantMap>> outcome =
            wait(editPublication(context(), client.api.get(), post, &caller));
        QVERIFY(!outcome.error);
        // No error, but an empty result: nothing was edited.
        QVERIFY(outcome.value && !*outcome.value);
        // The only thing pushed is a transient message about the failure.
        QCOMPARE(navigation->depth(), 1);
        auto *message = qobject_cast<TransientMessage *>(
            navigation->data(navigation->index(0), Navigation::StateRole).value<QObject *>());
        QVERIFY(message);
        QVERIFY(!message->text().isEmpty());
        navigation->close(message);
        // Such a message goes by itself.
        TransientMessage::show(navigation.get(), "Не удалось выполнить действие. Повторите позже.",
                               std::chrono::milliseconds(20));
        // The message stays for at least its 20 ms before it removes itself.
        QCOMPARE(navigation->depth(), 1);
        QTRY_COMPARE(navigation->depth(), 0);

        // The asking screen goes away while the products are read: nothing
        // opens and nothing is said.
        script.held.insert("GET business/objects/o1/products");
        // The caller is destroyed while the products request is held, which imitates the asking
        // screen going away.
        auto leaving = std::make_unique<QObject>();
        QCoro::Task<std::optional<QVariantMap>> opening =
            editPublication(context(), client.api.get(), post, leaving.get());
        QTRY_COMPARE(client.fake->heldCount(), 1);
        leaving.reset();
        client.fake->releaseHeld();
        // The result is empty, and neither a composer nor a message was pushed.
        outcome = wait(std::move(opening));
        QVERIFY(outcome.value && !*outcome.value);
        QCOMPARE(navigation->depth(), 0);
    }

    // A new post through its opening, and a composer that the stack closes
    // from outside ends with nothing.
    void composeNewPostOpens()
    {
        QObject caller;
        // Kept so the automatic picking and saving can be switched off before the second opening.
        const QMetaObject::Connection watching =
            QObject::connect(navigation.get(), &Navigation::stackChanged, navigation.get(), [&] {
            if (navigation->depth() == 0)
                return;
            auto *composer = qobject_cast<ComposePost *>(
                navigation->data(navigation->index(0), Navigation::StateRole).value<QObject *>());
            // Runs only for an empty new composer on top of the stack. Later stack changes and
            // composers that already have drafts are skipped.
            if (!composer || composer->drafts().size() > 0)
                return;
            QVERIFY(!composer->editing());
            QVERIFY(composer->mediaEditable());
            QCOMPARE(composer->saveLabel(), "Опубликовать");
            photos << jpeg(Qt::red);
            // Queued so the pick happens after the push finishes. The changed handler below then
            // saves as soon as saving becomes possible.
            QMetaObject::invokeMethod(composer, [composer] { composer->pickPhoto(); }, Qt::QueuedConnection);
            QObject::connect(composer, &ComposePost::changed, composer, [composer] {
                if (composer->canSave())
                    composer->save();
            });
        });
        Outcome<std::optional<QVariantMap>> outcome =
            wait(composeNewPost(context(), client.api.get(), object(), products(), &caller));
        QVERIFY(outcome.value && *outcome.value);
        QCOMPARE((*outcome.value)->value("id").toString(), "n1");

        QObject::disconnect(watching);
        QCoro::Task<std::optional<QVariantMap>> opening =
            composeNewPost(context(), client.api.get(), object(), products(), &caller);
        // The coroutine runs eagerly up to its first suspension, so the composer is already on the
        // stack here.
        QCOMPARE(navigation->depth(), 1);
        // Closing the composer from the stack ends the opening with an empty result.
        navigation->close(navigation->data(navigation->index(0), Navigation::StateRole).value<QObject *>());
        outcome = wait(std::move(opening));
        QVERIFY(outcome.value && !*outcome.value);
    }

    // The view: texts as written, icon buttons named, a tap outside a
    // changed composer asks before leaving, and pictures of it.
    void viewAndScreenshots()
    {
        auto composer = newComposer();
        pick(*composer, "photo", jpeg(QColor(180, 120, 60)));
        pick(*composer, "photo", jpeg(QColor(60, 120, 160)));
        composer->setCaption("Свежие лепёшки из тандыра каждое утро. Заказывайте заранее — к обеду разбирают.");
        composer->setTags("хлеб, выпечка, завтрак");
        composer->chooseProduct(1);
        ViewHarness harness;
        // Loads the view registered for ComposePost, with the composer as its view state.
        QVERIFY2(harness.load(Navigation::viewSource(&ComposePost::staticMetaObject),
                              {{QStringLiteral("viewState"), QVariant::fromValue<QObject *>(composer.get())}}),
                 qPrintable(harness.errors()));
        QTRY_VERIFY(harness.showsText("Публикация · Ковра Маркет"));
        for (const QString &text : QStringList{"Фото", "Видео", "До 5 квадратных фото или вертикальное видео до 60 сек.",
                                    "1. Фото", "2. Фото", "Описание", "Теги и темы", "Услуга · необязательно",
                                    "Товар этого объекта", "Лепёшка", "Опубликовать", "Отмена"})
            QVERIFY2(harness.showsText(text), qPrintable(text));
        // No cover control while the drafts are photos.
        QVERIFY(!harness.showsText("Обложка видео"));
        // This note belongs to edits only and is hidden for a new post.
        QVERIFY(!harness.showsText(
            "Описание, товар и файлы сохранятся вместе. При ошибке прежняя запись останется на месте."));
        QQuickItem *content = harness.window().contentItem();
        QCOMPARE(accessibleButtons(content, "Закрыть"), 1);
        // One move-earlier button and one remove button per tile, and the composer has two tiles.
        QCOMPARE(accessibleButtons(content, "Передвинуть раньше"), 2);
        QCOMPARE(accessibleButtons(content, "Убрать файл из черновика"), 2);
        // Writes a screenshot under this name for a person to look at.
        QVERIFY(ViewHarness::save(harness.grab(), "compose-post-photos"));

        // A tap outside the dialog: the question, not a silent loss.
        QTest::mouseClick(&harness.window(), Qt::LeftButton, {}, QPoint(40, 400));
        QTRY_COMPARE(composer->question(), ComposePost::LeaveUnsaved);
        QTRY_VERIFY(harness.showsText("Выйти без сохранения?"));
        QVERIFY(harness.showsText("Можно вернуться к правке. Опубликованная запись пока не изменилась."));
        QVERIFY(harness.showsText("Продолжить правку"));
        QVERIFY(ViewHarness::save(harness.grab(), "compose-post-leave"));
        QQuickItem *stay = findItem(content, "questionDecline");
        QVERIFY(stay);
        // Emits the decline button's clicked signal directly, as a tap on it would.
        QMetaObject::invokeMethod(stay, "clicked");
        // Declining clears the question and keeps the composer open.
        QTRY_COMPARE(composer->question(), ComposePost::NoQuestion);
        QVERIFY(!composer->isFinished());
        QTRY_VERIFY(!harness.showsText("Выйти без сохранения?"));
    }

    void editScreenshots()
    {
        Answers answers;
        auto composer = editComposer(ComposeScript::post("e1", {ComposeScript::item("m1", "photo"),
                                                                ComposeScript::item("m2", "photo")}));
        answers.attach(*composer);
        ViewHarness harness;
        QVERIFY2(harness.load(Navigation::viewSource(&ComposePost::staticMetaObject),
                              {{QStringLiteral("viewState"), QVariant::fromValue<QObject *>(composer.get())}}),
                 qPrintable(harness.errors()));
        QTRY_VERIFY(harness.showsText("Правка · Ковра Маркет"));
        QVERIFY(harness.showsText(
            "Описание, товар и файлы сохранятся вместе. При ошибке прежняя запись останется на месте."));
        QVERIFY(harness.showsText("Сохранить"));
        // Gives the thumbnails of the existing files time to arrive before the screenshot.
        QTest::qWait(300); // the attached files come from the service
        QVERIFY(ViewHarness::save(harness.grab(), "compose-post-edit-photos"));

        // The files replaced by a video with its cover, and a save that
        // failed on a changed post.
        pick(*composer, "video", "clip");
        photos << jpeg(QColor(40, 90, 70), QSize(608, 1080));
        QVERIFY(!waitVoid(composer->runPickCover()));
        QTRY_VERIFY(harness.showsText("Обложка видео"));
        QVERIFY(harness.showsText("1. Видео"));
        // Moving the stored revision to 12 makes the next save stale.
        QJsonObject changed = script.posts.value("e1");
        changed.insert("updated_at", 12);
        script.posts.insert("e1", changed);
        QVERIFY(!waitVoid(composer->runSave()));
        QTRY_VERIFY(harness.showsText(kPostChanged));
        QVERIFY(ViewHarness::save(harness.grab(), "compose-post-video-cover"));

        // The save under way, shown as its status.
        script.held.insert("POST feed/posts/e1");
        composer->setCaption("Видео с обложкой");
        composer->save();
        QTRY_VERIFY(harness.showsText("Сохраняем…"));
        QVERIFY(ViewHarness::save(harness.grab(), "compose-post-saving"));
        client.fake->releaseHeld();
        // After release the save finishes and the composer is idle again.
        QTRY_VERIFY(!composer->isBusy());

        // Without the leave to edit files.
        auto fixed = editComposer(ComposeScript::post("e2", {ComposeScript::item("v1", "video")}), false);
        ViewHarness second;
        QVERIFY(second.load(Navigation::viewSource(&ComposePost::staticMetaObject),
                            {{QStringLiteral("viewState"), QVariant::fromValue<QObject *>(fixed.get())}}));
        QTRY_VERIFY(second.showsText(
            "Правка файлов требует обновления сервера. Сейчас доступны описание и связь с товаром."));
        QVERIFY(!second.showsText("Обложка видео"));
        QQuickItem *photo = findItem(second.window().contentItem(), "composePhoto");
        // The photo button exists but is disabled.
        QVERIFY(photo && !photo->isEnabled());
        QTest::qWait(300);
        QVERIFY(ViewHarness::save(second.grab(), "compose-post-edit-fixed-files"));
    }
};

// Generates main, which runs every private slot in declaration order, with init and cleanup around
// each one.
QTEST_MAIN(ComposePostTest)
#include "tst_compose_post.moc"
