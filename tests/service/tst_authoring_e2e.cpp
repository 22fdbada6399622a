// A newcomer's walk through writing posts against the real service with its
// demo data: owner@ writes a post with two photos for "Ковра Маркет" from the
// shop's own posts, sees it preparing and then published in the feed, edits
// its caption, finds it in the personal cabinet and removes it there.

#include "service_process.h"
#include "workspace_session.h"

#include "business/business_home.h"
#include "core/navigation.h"
#include "core/order_api.h"
#include "core/order_api_exception.h"
#include "core/record_list_model.h"
#include "feed/compose_post.h"
#include "feed/feed_page.h"
#include "feed/interests_dialog.h"
#include "feed/owned_posts.h"
#include "feed/personal_cabinet.h"
#include "feed/post_list.h"
#include "feed/remove_post_dialog.h"

#include "coro_wait.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace kovra;
using namespace kovra::servicetest;
using namespace kovra::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

constexpr int kObjectsBar = 1;
const QString kShop = u"Ковра Маркет"_s;

QString textOf(const QVariantMap &record, const char *key) { return record.value(QLatin1String(key)).toString(); }

// A square photo as the framing dialog hands it over, in a colour of its own
// so that the two files differ.
QByteArray squarePhoto(QColor colour)
{
    QImage image(1080, 1080, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPoint(540, 540), 300, 300);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// The row of a list model whose `role` holds `value`, as a map of its roles.
std::optional<QVariantMap> rowWhere(const RecordListModel *model, const QString &role, const QString &value)
{
    for (const QVariantMap &row : model->records()) {
        if (row.value(role).toString() == value)
            return row;
    }
    return std::nullopt;
}

} // namespace

class AuthoringEndToEndTest : public QObject
{
    Q_OBJECT

    ServiceProcess service;

private slots:
    void initTestCase() { QVERIFY2(service.start({u"--demo"_s}), qPrintable(service.failure())); }

    void ownerWritesEditsFindsAndRemovesAPost()
    {
        int picked = 0;
        BusinessHome::Options options;
        options.refreshPeriod = 1h;
        options.postPhotoPick = [&picked](PhotoShape) -> QCoro::Task<std::optional<QByteArray>> {
            co_return squarePhoto(++picked == 1 ? QColor(0x2e7d32) : QColor(0x1565c0));
        };
        options.postAssetWait = AssetWait{200ms, 150};
        WorkspaceSession owner = signInToWorkspace(service.port(), u"owner@kovra.local"_s, options);
        QVERIFY(owner.home);
        QTRY_VERIFY_WITH_TIMEOUT(settled(owner), 15000);
        // owner@ has chosen no interests yet: the feed, the start section, asks
        // once; skipped as a newcomer may.
        QTRY_VERIFY_WITH_TIMEOUT(topmost<InterestsDialog>(), 15000);
        topmost<InterestsDialog>()->skip();
        QTRY_VERIFY_WITH_TIMEOUT(!topmost<InterestsDialog>() && !owner.home->feed()->loading(), 10000);
        owner.home->selectSection(kObjectsBar);
        int shopIndex = -1;
        for (int i = 0; i < owner.home->objects().size(); ++i) {
            if (textOf(owner.home->objects().at(i), "name") == kShop)
                shopIndex = i;
        }
        QVERIFY(shopIndex >= 0);
        waitVoid(owner.home->runSelectObject(shopIndex));
        QTRY_VERIFY_WITH_TIMEOUT(settled(owner), 15000);
        QVERIFY(owner.home->canManageProfile());

        // The shop's own posts, from the profile's "Публикации".
        owner.home->openPublications();
        QTRY_VERIFY(topmost<OwnedPosts>());
        OwnedPosts *owned = topmost<OwnedPosts>();
        QTRY_VERIFY_WITH_TIMEOUT(!owned->loading() && owned->cards()->count() > 0, 10000);
        QVERIFY2(owned->error().isEmpty(), qPrintable(owned->error()));

        // A new post with two photos.
        owned->newPost();
        QTRY_VERIFY(topmost<ComposePost>());
        ComposePost *composer = topmost<ComposePost>();
        QCOMPARE(composer->saveLabel(), u"Опубликовать"_s);
        QVERIFY(!composer->canSave());
        composer->pickPhoto();
        QTRY_VERIFY(!composer->isBusy() && composer->tiles().size() == 1);
        composer->pickPhoto();
        QTRY_VERIFY(!composer->isBusy() && composer->tiles().size() == 2);
        const QString caption = u"Свежие лепёшки из тандыра — каждое утро с 8:00"_s;
        composer->setCaption(caption);
        composer->setTags(u"хлеб, выпечка"_s);
        QVERIFY(composer->canSave());
        QTest::qWait(300);
        picture(owner, u"authoring-e2e-composer"_s);
        composer->save();
        QTRY_VERIFY_WITH_TIMEOUT(!topmost<ComposePost>(), 20000);
        QCOMPARE(topmost<OwnedPosts>(), owned);

        // The list reloads when the composer closes: preparing, then published.
        QTRY_VERIFY_WITH_TIMEOUT(rowWhere(owned->cards(), u"caption"_s, caption), 10000);
        const QString postId = rowWhere(owned->cards(), u"caption"_s, caption)->value(u"postId"_s).toString();
        QVERIFY(!postId.isEmpty());
        const QString firstStatus = rowWhere(owned->cards(), u"postId"_s, postId)->value(u"statusLine"_s).toString();
        QVERIFY2(firstStatus == u"Подготовка файлов…"_s || firstStatus == u"Опубликовано"_s, qPrintable(firstStatus));
        QTRY_COMPARE_WITH_TIMEOUT(rowWhere(owned->cards(), u"postId"_s, postId)->value(u"statusLine"_s).toString(),
                                  u"Опубликовано"_s, 30000);
        picture(owner, u"authoring-e2e-owned-posts"_s);

        // Published: anyone reads it, and the feed shows it.
        const auto published = wait(owner.api->request(u"feed/posts/"_s + postId + u"/public"_s));
        QVERIFY(published.value);
        QCOMPARE(textOf(published.value->value(u"post"_s).toMap(), "caption"), caption);
        QCOMPARE(published.value->value(u"post"_s).toMap().value(u"media"_s).toList().size(), 2);
        owned->close();
        QTRY_VERIFY(!topmost<OwnedPosts>());
        FeedPage *feed = owner.home->feed();
        QTRY_VERIFY_WITH_TIMEOUT(!feed->loading(), 10000);
        feed->showNew();
        QTRY_VERIFY_WITH_TIMEOUT(!feed->loading() && feed->posts()->post(postId).has_value(), 15000);

        // The caption edited from the shop's posts again.
        owner.home->openPublications();
        QTRY_VERIFY(topmost<OwnedPosts>());
        owned = topmost<OwnedPosts>();
        QTRY_VERIFY_WITH_TIMEOUT(!owned->loading() && rowWhere(owned->cards(), u"postId"_s, postId), 10000);
        owned->edit(postId);
        QTRY_VERIFY_WITH_TIMEOUT(topmost<ComposePost>(), 10000);
        composer = topmost<ComposePost>();
        QCOMPARE(composer->saveLabel(), u"Сохранить"_s);
        QCOMPARE(composer->caption(), caption);
        QVERIFY(!composer->canSave());
        const QString edited = caption + u" Горячие — до 10:00."_s;
        composer->setCaption(edited);
        QVERIFY(composer->canSave());
        composer->save();
        QTRY_VERIFY_WITH_TIMEOUT(!topmost<ComposePost>(), 20000);
        QTRY_COMPARE(rowWhere(owned->cards(), u"postId"_s, postId)->value(u"caption"_s).toString(), edited);
        // Every list that shows the post takes the new caption.
        QTRY_COMPARE(textOf(feed->posts()->post(postId).value_or(QVariantMap()), "caption"), edited);
        owned->close();
        QTRY_VERIFY(!topmost<OwnedPosts>());

        // The personal cabinet finds it among the posts of all owner@'s objects.
        owner.home->openCabinet();
        QTRY_VERIFY(topmost<PersonalCabinet>());
        PersonalCabinet *cabinet = topmost<PersonalCabinet>();
        QTRY_VERIFY_WITH_TIMEOUT(!cabinet->loading() && cabinet->cards()->count() > 0, 10000);
        QVERIFY2(cabinet->error().isEmpty(), qPrintable(cabinet->error()));
        QVERIFY(cabinet->objectChoices().contains(kShop));
        const auto row = rowWhere(cabinet->cards(), u"postId"_s, postId);
        QVERIFY2(row, "the new post is not in the cabinet");
        QCOMPARE(row->value(u"caption"_s).toString(), edited);
        QCOMPARE(row->value(u"statusLine"_s).toString(), u"Опубликовано"_s);
        QVERIFY(row->value(u"canEdit"_s).toBool());
        QTest::qWait(800);
        picture(owner, u"authoring-e2e-cabinet"_s);

        // Removed after the question; gone from the cabinet, the feed and the service.
        cabinet->remove(postId);
        QTRY_VERIFY(topmost<RemovePostDialog>());
        QCOMPARE(topmost<RemovePostDialog>()->title(), u"Убрать публикацию?"_s);
        topmost<RemovePostDialog>()->remove();
        QTRY_VERIFY_WITH_TIMEOUT(!cabinet->loading() && !rowWhere(cabinet->cards(), u"postId"_s, postId), 10000);
        QVERIFY2(cabinet->error().isEmpty(), qPrintable(cabinet->error()));
        QTRY_VERIFY(!feed->posts()->post(postId).has_value());
        const auto gone = wait(owner.api->request(u"feed/posts/"_s + postId + u"/public"_s));
        QVERIFY(!gone.value);
        try {
            std::rethrow_exception(gone.error);
        } catch (const OrderApiException &e) {
            QCOMPARE(e.code().value_or(QString()), u"post_not_found"_s);
        }
    }

    void cleanupTestCase() { QVERIFY(service.stop()); }
};

QTEST_MAIN(AuthoringEndToEndTest)
#include "tst_authoring_e2e.moc"
