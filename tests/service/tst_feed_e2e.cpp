// A newcomer's walk through the feed against the real service with its demo
// data: buyer@ opens the workspace on the feed (photos and the demo clip),
// likes a shop's post and finds the like on the shop's public page, comments,
// follows the shop again, and puts a product into the basket from that page.

#include "service_process.h"
#include "workspace_session.h"

#include "business/business_home.h"
#include "business/public_object_page.h"
#include "business/storefront.h"
#include "core/edit_form.h"
#include "core/navigation.h"
#include "core/order_api.h"
#include "feed/comments_sheet.h"
#include "feed/feed_page.h"
#include "feed/post_card.h"
#include "feed/post_list.h"

#include "coro_wait.h"

#include <QQuickItem>
#include <QTest>

using namespace kovra;
using namespace kovra::servicetest;
using namespace kovra::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

QString textOf(const QVariantMap &record, const char *key) { return record.value(QLatin1String(key)).toString(); }

bool isVideoPost(const QVariantMap &post)
{
    const QVariantList media = post.value(u"media"_s).toList();
    return !media.isEmpty() && textOf(media.first().toMap(), "purpose") == QLatin1String("video");
}

bool isShopPhotoPost(const QVariantMap &post)
{
    const QVariantMap object = post.value(u"object"_s).toMap();
    return textOf(object, "kind") == QLatin1String("shop") && !post.value(u"media"_s).toList().isEmpty()
        && !isVideoPost(post) && post.value(u"origin_id"_s).isNull();
}

// The cards the views built, found through the visual tree: loaded sections
// and pages are not QObject children of the window's root.
void collectCards(QQuickItem *item, QList<PostCard *> &cards)
{
    cards += item->findChildren<PostCard *>(Qt::FindDirectChildrenOnly);
    for (QQuickItem *child : item->childItems())
        collectCards(child, cards);
}

QList<PostCard *> cardsUnder(QQuickItem *root)
{
    QList<PostCard *> cards;
    collectCards(root, cards);
    return cards;
}

// The card the view built for a post, when its delegate exists.
PostCard *cardOf(QQuickItem *root, const PostList *list, const QString &postId)
{
    const auto cards = cardsUnder(root);
    for (PostCard *card : cards) {
        if (card->list() == list && card->postId() == postId)
            return card;
    }
    return nullptr;
}

QQuickItem *itemNamed(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = itemNamed(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

class FeedEndToEndTest : public QObject
{
    Q_OBJECT

    ServiceProcess service;

private slots:
    void initTestCase() { QVERIFY2(service.start({u"--demo"_s}), qPrintable(service.failure())); }

    void newcomerWalksTheFeed()
    {
        BusinessHome::Options options;
        options.refreshPeriod = 1h;
        WorkspaceSession buyer = signInToWorkspace(service.port(), u"buyer@kovra.local"_s, options);
        QVERIFY(buyer.home);
        FeedPage *feed = buyer.home->feed();
        PostList *posts = feed->posts();

        // The feed is the start section; buyer@ chose interests, so no dialog.
        QTRY_VERIFY_WITH_TIMEOUT(posts->count() > 0 && !feed->loading(), 15000);
        QVERIFY2(feed->error().isEmpty(), qPrintable(feed->error()));
        QCOMPARE(Navigation::instance()->depth(), 0);

        // The demo clip is recorded once the service listens and then becomes
        // the newest post; the page's reload brings it in.
        const auto hasClip = [posts] {
            for (const QVariantMap &post : posts->records()) {
                if (isVideoPost(post))
                    return true;
            }
            return false;
        };
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (hasClip())
                    return true;
                if (!feed->loading())
                    feed->showNew();
                QTest::qWait(500);
                return false;
            },
            90000));
        QTRY_VERIFY(!feed->loading());
        QTest::qWait(1500); // the pictures decode off the UI thread
        picture(buyer, u"feed-e2e-feed"_s);

        // A shop's photo post on screen, liked from its card.
        QQuickItem *root = buyer.harness->root();
        PostCard *card = nullptr;
        QQuickItem *feedList = itemNamed(root, u"feed-list"_s);
        QVERIFY(feedList);
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (PostCard *candidate : cardsUnder(root)) {
                    const QVariantMap record = candidate->post();
                    if (candidate->list() == posts && isShopPhotoPost(record) && textOf(record, "reaction").isEmpty()) {
                        card = candidate;
                        return true;
                    }
                }
                // Further down the feed.
                if (feedList)
                    feedList->setProperty("contentY", feedList->property("contentY").toReal() + 300);
                QTest::qWait(100);
                return false;
            },
            20000));
        const QString postId = card->postId();
        const QVariantMap post = posts->post(postId).value();
        const QString shopId = textOf(post, "object_id");
        const qint64 likesBefore = post.value(u"like_count"_s).toLongLong();
        QVERIFY(wait(card->react(u"like"_s)).value.value_or(false));
        QCOMPARE(textOf(posts->post(postId).value(), "reaction"), u"like"_s);
        QCOMPARE(posts->post(postId)->value(u"like_count"_s).toLongLong(), likesBefore + 1);

        // The shop's public page, opened from the post's header, shows the like.
        card->openObject();
        QTRY_VERIFY_WITH_TIMEOUT(topmost<PublicObjectPage>() && topmost<PublicObjectPage>()->loaded(), 15000);
        PublicObjectPage *page = topmost<PublicObjectPage>();
        QCOMPARE(page->objectId(), shopId);
        QVERIFY(page->isShop());
        QVERIFY(page->storefront());
        const auto onPage = page->posts()->post(postId);
        QVERIFY2(onPage, "the liked post is not among the shop's posts");
        QCOMPARE(textOf(*onPage, "reaction"), u"like"_s);
        QCOMPARE(onPage->value(u"like_count"_s).toLongLong(), likesBefore + 1);
        QTest::qWait(1000);
        picture(buyer, u"feed-e2e-public-page"_s);

        // A comment from the page's copy of the post; the feed's copy counts it too.
        QTRY_VERIFY(cardOf(root, page->posts(), postId));
        PostCard *pageCard = cardOf(root, page->posts(), postId);
        const qint64 commentsBefore = onPage->value(u"comment_count"_s).toLongLong();
        pageCard->openComments();
        QTRY_VERIFY(topmost<CommentsSheet>());
        CommentsSheet *sheet = topmost<CommentsSheet>();
        QTRY_VERIFY(!sheet->loading());
        const QString comment = u"Привезите, пожалуйста, к субботе"_s;
        sheet->setText(comment);
        sheet->send();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->sending() && sheet->text().isEmpty(), 10000);
        QVERIFY2(sheet->error().isEmpty(), qPrintable(sheet->error()));
        QCOMPARE(textOf(sheet->comments()->records().value(0), "text"), comment);
        picture(buyer, u"feed-e2e-comments"_s);
        sheet->close();
        QTRY_VERIFY(!topmost<CommentsSheet>());
        QCOMPARE(posts->post(postId)->value(u"comment_count"_s).toLongLong(), commentsBefore + 1);
        QCOMPARE(textOf(posts->post(postId)->value(u"last_comment"_s).toMap(), "text"), comment);

        // buyer@ follows both shops in the demo: leave and follow again; the
        // count comes back and every copy agrees.
        const qint64 followers = onPage->value(u"follower_count"_s).toLongLong();
        QVERIFY(onPage->value(u"following"_s).toBool());
        QVERIFY(wait(pageCard->follow()).value.value_or(false));
        QCOMPARE(page->data().value(u"following"_s).toBool(), false);
        QCOMPARE(page->posts()->post(postId)->value(u"follower_count"_s).toLongLong(), followers - 1);
        QVERIFY(wait(pageCard->follow()).value.value_or(false));
        QCOMPARE(page->data().value(u"following"_s).toBool(), true);
        QCOMPARE(page->data().value(u"follower_count"_s).toLongLong(), followers);
        QCOMPARE(posts->post(postId)->value(u"following"_s).toBool(), true);

        // A product into the basket from the public catalogue.
        QVariantMap product;
        for (const QVariantMap &candidate : page->products()->records()) {
            if (candidate.value(u"in_stock"_s).toBool() && candidate.value(u"sale_cents"_s).toLongLong() > 0) {
                product = candidate;
                break;
            }
        }
        QVERIFY2(!product.isEmpty(), "the shop offers nothing in stock");
        const int basketBefore = page->basketCount();
        auto adding = page->addToBasket(product);
        QTRY_VERIFY(topmost<EditForm>());
        topmost<EditForm>()->setText(0, u"1"_s);
        topmost<EditForm>()->save();
        QTRY_VERIFY(!topmost<EditForm>());
        QVERIFY(!waitVoid(std::move(adding)));
        QVERIFY2(buyer.home->error().isEmpty(), qPrintable(buyer.home->error()));
        // The shop's draft holds the product now, and the page counted again.
        const auto carts = wait(buyer.api->request(u"carts"_s));
        QVERIFY(carts.value);
        bool inCart = false;
        int lines = 0;
        for (const QVariant &cart : carts.value->value(u"carts"_s).toList()) {
            const QVariantList cartLines = cart.toMap().value(u"lines"_s).toList();
            lines += int(cartLines.size());
            for (const QVariant &line : cartLines)
                inCart = inCart || textOf(line.toMap(), "product_id") == textOf(product, "id");
        }
        QVERIFY(inCart);
        QTRY_COMPARE(page->basketCount(), lines);
        QVERIFY(page->basketCount() >= basketBefore);
        picture(buyer, u"feed-e2e-basket-added"_s);
    }

    void cleanupTestCase() { QVERIFY(service.stop()); }
};

QTEST_MAIN(FeedEndToEndTest)
#include "tst_feed_e2e.moc"
