// The feed as the workspace's start section: live only while it is the
// section on screen and nothing lies over the workspace, its scroll position
// kept across section switches, and pictures of what a shop owner sees.

#include "business/business_home.h"
#include "feed/feed_page.h"
#include "feed/interests_dialog.h"
#include "feed/owned_posts.h"
#include "feed/personal_cabinet.h"
#include "feed/post_card.h"
#include "feed/post_dialogs.h"
#include "feed/post_photo.h"
#include "feed/publication_page.h"

#include "client_fixture.h"
#include "coro_wait.h"
#include "feed_script.h"
#include "view_harness.h"
#include "../business/workspace_script.h"

#include "core/application_lifecycle.h"
#include "core/navigation.h"

#include <QQuickItem>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

// Adds nothing to ApplicationLifecycle; each test creates a fresh one and passes its pointer to
// the home through the options.
class TestLifecycle : public ApplicationLifecycle
{
};

// Collects every item under root, root included, for which wanted returns true, whatever its
// visibility. The walk uses pending as a stack: takeLast pops the item appended last, so the
// subtree of a parent's last child is searched before its earlier children, and found follows that
// order rather than the order on screen.
QList<QQuickItem *> itemsOf(QQuickItem *root, const std::function<bool(QQuickItem *)> &wanted)
{
    QList<QQuickItem *> found;
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        if (wanted(item))
            found << item;
        // Children are queued whether or not their parent matched, so matches nested inside other
        // matches are found too.
        pending.append(item->childItems());
    }
    return found;
}

// Returns the first visible item with this objectName, in the walk order of itemsOf, or nullptr
// when none is visible; callers check the result before using it.
QQuickItem *named(QQuickItem *root, const QString &name)
{
    // Hidden items are skipped, so a button left in an invisible section or tab does not count as
    // found.
    const QList<QQuickItem *> found = itemsOf(root, [&name](QQuickItem *item) {
        return item->objectName() == name && item->isVisible();
    });
    return found.isEmpty() ? nullptr : found.first();
}

// The row of the list at `below` pixels under the top of what it shows.
int rowAt(QQuickItem *list, qreal below)
{
    // Stays -1 if the call cannot be made, and indexAt itself gives -1 where no delegate lies.
    // indexAt takes content coordinates, so contentY is added to the offset within the view: with
    // contentY 900 and below 200, the row is looked up at content y 1100, halfway across the list.
    int row = -1;
    QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, list->width() / 2),
                              Q_ARG(qreal, list->property("contentY").toReal() + below));
    return row;
}

// Every post picture visible in the window has its first frame.
bool picturesShown(QQuickItem *root)
{
    // Only visible post pictures that have a path count; a picture with an empty path has nothing
    // to load and is left out.
    const QList<QQuickItem *> pictures = itemsOf(root, [](QQuickItem *item) {
        return qobject_cast<PostPhotoItem *>(item) && item->isVisible()
            && !static_cast<PostPhotoItem *>(item)->path().isEmpty();
    });
    for (QQuickItem *item : pictures) {
        if (static_cast<PostPhotoItem *>(item)->status() != PostPhotoItem::Ready)
            return false;
    }
    // False when no picture qualifies, so a QTRY_VERIFY on this keeps waiting until cards with
    // pictures exist instead of passing on an empty window.
    return !pictures.isEmpty();
}

// A post with three photos, a product in stock, the reader's like, large counts and a last
// comment; the screenshot test expects the photo counter "1 / 3" and the 1234 likes shortened to
// "1.2 тыс.".
QJsonObject aigulHoney()
{
    QJsonObject post = FeedScript::post("p1", "o2", "Лавка Айгуль · мёд и травы");
    // QJsonObject::value returns a copy, so the nested object is edited on its own and put back;
    // editing object alone would leave post unchanged.
    QJsonObject object = post.value("object").toObject();
    object.insert("logo_url", "media/files/logo-aigul.png");
    post.insert("object", object);
    post.insert("media", QJsonArray{FeedScript::photo("honey-1.jpg"), FeedScript::photo("honey-2.jpg"),
                                    FeedScript::photo("honey-3.jpg")});
    post.insert("caption", "Свежий горный мёд этого сезона — банки 0.5 и 1 л, забрать можно сегодня до 19:00");
    post.insert("product", QJsonObject{{"id", "pr1"}, {"name", "Мёд горный, 1 л"}, {"object_id", "o2"},
                                       {"sale_cents", 65000}, {"unit", "pcs"}, {"in_stock", true},
                                       {"available", true}});
    post.insert("reaction", "like");
    post.insert("like_count", 1234);
    post.insert("dislike_count", 3);
    post.insert("follower_count", 312);
    post.insert("comment_count", 5);
    post.insert("last_comment", QJsonObject{{"id", "c1"}, {"author", "Бекзат"}, {"text", "Есть доставка в Каракол?"}});
    return post;
}

// A post from a workshop object with a single video, already followed and saved by the reader; the
// screenshot test scrolls to it as the second card.
QJsonObject bakeryClip()
{
    QJsonObject post = FeedScript::post("p2", "o3", "Пекарня Нан");
    QJsonObject object = post.value("object").toObject();
    object.insert("kind", "workshop");
    post.insert("object", object);
    post.insert("media", QJsonArray{FeedScript::video("tandyr")});
    post.insert("caption", "Как мы печём лепёшки в тандыре");
    post.insert("following", true);
    post.insert("saved", true);
    post.insert("follower_count", 15400);
    post.insert("like_count", 87);
    return post;
}

}

// Each test builds a fresh home over the fake client. The workspace script answers the home's
// requests after first letting the feed script try, and the home shares the navigation stack that
// the tests inspect for pushed pages and dialogs.
class TestFeedWorkspace : public QObject
{
    Q_OBJECT

    ClientFixture client;
    WorkspaceScript workspace;
    FeedScript feed;
    // The home receives raw pointers to navigation and lifecycle, so both must outlive home;
    // cleanup resets home first.
    std::unique_ptr<Navigation> navigation;
    std::unique_ptr<TestLifecycle> lifecycle;
    std::unique_ptr<BusinessHome> home;

    // Must run after init and after the test has set feed's posts or preferences, because the home
    // starts loading at once. The one-hour refresh period keeps timed refreshes out of a test, and
    // tests that want newer posts call checkNew themselves. Returns only after the first load has
    // finished.
    void makeHome()
    {
        BusinessHome::Options options;
        options.navigation = navigation.get();
        options.lifecycle = lifecycle.get();
        options.refreshPeriod = 1h;
        home = std::make_unique<BusinessHome>(client.api.get(), [] {}, options);
        home->start();
        QTRY_VERIFY(home->loaded() && !home->isBusy());
    }

    bool showWorkspace(ViewHarness &harness)
    {
        const bool loaded = harness.load(QUrl::fromLocalFile(QStringLiteral(KOVRA_FEED_TESTS "/WorkspaceScene.qml")),
                                         {{"screen", QVariant::fromValue(home.get())},
                                          {"stack", QVariant::fromValue(navigation.get())}});
        if (!loaded) {
            qWarning().noquote() << harness.errors();
            return false;
        }
        // The navigation bar slides in at start; pictures are taken once it rests.
        QQuickItem *navigationBar = named(harness.root(), "nav-panel-motion");
        // The bar counts as at rest once its bottom edge sits exactly 4 px above the root's
        // bottom. Because the comparison is exact, any other resting place keeps the wait going
        // until qWaitFor's default timeout, and then the function returns false.
        return navigationBar
            && QTest::qWaitFor([&] { return navigationBar->y() + navigationBar->height() == harness.root()->height() - 4; });
    }

private Q_SLOTS:
    // The before hook captures this and reads feed as each request arrives, so resetting feed
    // after install still takes effect; a request that the feed script answers never reaches the
    // workspace script.
    void init()
    {
        client.setUpClient();
        workspace = WorkspaceScript();
        // The workspace holds a single object, o1, whose name appears in the authoring and repost
        // texts the tests check.
        workspace.objects = {WorkspaceScript::object("o1", "Моя лавка", "shop", "owner")};
        workspace.before = [this](const RecordedRequest &request) { return feed.answer(request); };
        workspace.install(*client.fake);
        feed = FeedScript();
        // No Qt parent; the unique_ptr alone owns the stack.
        navigation = std::make_unique<Navigation>(nullptr);
        lifecycle = std::make_unique<TestLifecycle>();
    }

    // Order matters: home holds pointers into navigation and into the client's API, so it goes
    // first, then the stack, then the client.
    void cleanup()
    {
        home.reset();
        navigation.reset();
        client.tearDownClient();
    }

    // Section 0 is the feed: the home starts on it, and selecting 0 again makes the page active
    // once more.
    void feedIsLiveOnlyWhileShownAndUncovered()
    {
        feed.posts = FeedScript::postsNamed({"a", "b"});
        makeHome();
        FeedPage *page = home->feed();
        QCOMPARE(home->section(), BusinessHome::Section::Feed);
        QTRY_COMPARE(page->posts()->count(), 2);
        QVERIFY(page->active());
        QVERIFY(page->autoRefreshEnabled());

        // Any other section stops both the page's activity and its automatic refresh.
        home->selectSection(2);
        QVERIFY(!page->active());
        QVERIFY(!page->autoRefreshEnabled());
        home->selectSection(0);
        QVERIFY(page->active());

        // Any QObject can serve as a pushed state. A dialog over the workspace deactivates the
        // feed, and this one is closed before it goes out of scope.
        QObject over;
        navigation->push(&over, Navigation::Kind::Dialog);
        QVERIFY(!page->active());
        navigation->close(&over);
        QVERIFY(page->active());
    }

    // Offsets are measured from originY, because a list's content may start at a non-zero origin.
    // The page reports its offset relative to that origin, so contentY = origin + 900 gives
    // scrollOffset 900.
    void scrollPositionSurvivesSectionSwitches()
    {
        feed.posts = FeedScript::postsNamed({"a", "b", "c", "d"});
        makeHome();
        QTRY_COMPARE(home->feed()->posts()->count(), 4);
        ViewHarness harness;
        QVERIFY(showWorkspace(harness));
        QQuickItem *list = named(harness.root(), "feed-list");
        QVERIFY(list);
        // Waits until the four cards have laid out more than 2000 px of content, so an offset of
        // 900 lies inside the list.
        QTRY_VERIFY(list->property("contentHeight").toReal() > 2000);
        const qreal origin = list->property("originY").toReal();
        list->setProperty("contentY", origin + 900);
        QCOMPARE(home->feed()->scrollOffset(), 900.0);

        // Section 1 hides the list; on return the same contentY is kept to the pixel and the
        // page's offset is unchanged.
        home->selectSection(1);
        QTRY_VERIFY(!list->isVisible());
        home->selectSection(0);
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->property("contentY").toReal(), origin + 900);
        QCOMPARE(home->feed()->scrollOffset(), 900.0);
    }

    // At the top of the list newer posts come in above the first card and
    // stay in sight; further down the list stays where the reader is.
    void newerPostsAtTheTopComeIntoSight_data()
    {
        QTest::addColumn<qreal>("offset");
        QTest::addColumn<bool>("inserted");
        QTest::newRow("at the top") << 0.0 << true;
        QTest::newRow("scrolled down") << 400.0 << false;
    }

    // In both rows the first card lies 200 px below the top, so at offset 400 that card reaches
    // past content y 600. Once checkNew finds n1 ahead of a, b and c, the two rows differ. At the
    // top, n1 goes in at once: there are 4 posts, no pending count, and n1 sits under the probe
    // point. When scrolled down, the list stays at 3 posts, one new post is counted, a stays under
    // the probe, and a banner offers the new post.
    void newerPostsAtTheTopComeIntoSight()
    {
        QFETCH(qreal, offset);
        QFETCH(bool, inserted);
        feed.posts = FeedScript::postsNamed({"a", "b", "c"});
        makeHome();
        QTRY_COMPARE(home->feed()->posts()->count(), 3);
        ViewHarness harness;
        QVERIFY(showWorkspace(harness));
        QQuickItem *list = named(harness.root(), "feed-list");
        QVERIFY(list);
        const qreal origin = list->property("originY").toReal();
        list->setProperty("contentY", origin + offset);
        QTRY_VERIFY(harness.showsText("Публикация a"));
        QCOMPARE(rowAt(list, 200), 0);

        feed.posts = FeedScript::postsNamed({"n1", "a", "b", "c"});
        // Asserted false: the check must complete without an error.
        QVERIFY(!waitVoid(home->feed()->checkNew()));
        QCOMPARE(home->feed()->posts()->count(), inserted ? 4 : 3);
        QCOMPARE(home->feed()->newCount(), inserted ? 0 : 1);
        // Gives the view time to lay out the changed rows before indexAt is called.
        QTest::qWait(50);
        const int row = rowAt(list, 200);
        QVERIFY(row >= 0);
        QCOMPARE(home->feed()->posts()->records().at(row).value("id").toString(),
                 inserted ? QStringLiteral("n1") : QStringLiteral("a"));
        if (!inserted)
            QVERIFY(harness.showsText("Новые публикации: 1 · показать"));
    }

    // The top bar's person button opens the personal cabinet; the profile
    // tab's "Публикации" opens the selected object's own posts with its
    // products for the composer.
    void authoringPagesOpenFromTheWorkspace()
    {
        // Any request whose target contains "/products" gets one product and a null next_offset.
        // Other requests return nullopt and fall to the script's usual answers. This product is
        // the one the owned-posts page later reports.
        const QJsonObject honey{{"id", "pr1"}, {"name", "Мёд горный, 1 л"}, {"sale_cents", 65000}, {"unit", "pcs"}};
        workspace.extra = [honey](const RecordedRequest &request) -> std::optional<QJsonObject> {
            if (WorkspaceScript::target(request).contains("/products"))
                return QJsonObject{{"products", QJsonArray{honey}}, {"next_offset", QJsonValue()}};
            return std::nullopt;
        };
        makeHome();
        ViewHarness harness;
        QVERIFY(showWorkspace(harness));
        // Clicks the centre of the visible item with that name, mapped to scene coordinates. It
        // returns false without clicking when the item is missing, hidden or disabled, so the
        // QVERIFY around it fails instead of the click landing elsewhere.
        auto click = [&harness](const QString &name) {
            QQuickItem *button = named(harness.root(), name);
            if (!button || !button->isEnabled())
                return false;
            const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
            QTest::mouseClick(&harness.window(), Qt::LeftButton, {}, centre.toPoint());
            return true;
        };
        // The state object of the top navigation entry, or nullptr on an empty stack; qobject_cast
        // on it tells which page is shown.
        auto topState = [this]() -> QObject * {
            if (navigation->depth() == 0)
                return nullptr;
            return navigation->data(navigation->index(navigation->depth() - 1), Navigation::StateRole)
                .value<QObject *>();
        };

        QVERIFY(click("open-cabinet"));
        QTRY_VERIFY(qobject_cast<PersonalCabinet *>(topState()));
        QTRY_VERIFY(harness.showsText("Публикации всех ваших объектов"));
        // A second click on the same button while the cabinet is open must not push another
        // cabinet. The 100 ms wait gives any such push time to happen, and depth stays 1. The
        // cabinet's posts are requested exactly once, with an empty object id and the recent sort.
        QVERIFY(click("open-cabinet"));
        QTest::qWait(100);
        QCOMPARE(navigation->depth(), 1);
        QTRY_COMPARE(WorkspaceScript::count(*client.fake, "feed/cabinet?object_id=&sort=recent"), 1);
        navigation->close(topState());
        QTRY_COMPARE(navigation->depth(), 0);

        // The profile tab is looked up by its title; the publications button lives there, in
        // section 1.
        home->selectSection(1);
        home->selectShopTab(int(home->tabs().indexOf("Профиль")));
        QTRY_VERIFY(named(harness.root(), "profile-publications"));
        QVERIFY(click("profile-publications"));
        QTRY_VERIFY(qobject_cast<OwnedPosts *>(topState()));
        // The page takes the clicks meant for it: the button under it
        // opens nothing more.
        QTRY_VERIFY(harness.showsText("Публикации · Моя лавка"));
        QVERIFY(click("profile-publications"));
        QTest::qWait(100);
        QCOMPARE(navigation->depth(), 1);
        // The page receives the selected object o1, a title built from its name, and the single
        // product answered by the extra hook; its posts are read once from o1's path.
        auto *owned = qobject_cast<OwnedPosts *>(topState());
        QCOMPARE(owned->title(), QStringLiteral("Публикации · Моя лавка"));
        QCOMPARE(owned->object().value("id").toString(), QStringLiteral("o1"));
        QCOMPARE(owned->products().size(), 1);
        QCOMPARE(owned->products().first().toMap().value("name").toString(), QStringLiteral("Мёд горный, 1 л"));
        QTRY_COMPARE(WorkspaceScript::count(*client.fake, "feed/objects/o1/posts"), 1);
    }

    void screenshots()
    {
        // A third card with an empty caption and only a service line.
        QJsonObject plain = FeedScript::post("p3", "o4", "Стройдвор Аламедин");
        plain.insert("caption", "");
        plain.insert("service", "Резка фанеры и ДСП в размер");
        feed.posts = {aigulHoney(), bakeryClip(), plain};
        makeHome();
        QTRY_COMPARE(home->feed()->posts()->count(), 3);
        ViewHarness harness;
        QVERIFY(showWorkspace(harness));
        QTRY_VERIFY(harness.showsText("Лавка Айгуль · мёд и травы"));
        QTRY_VERIFY(picturesShown(harness.root()));
        // The header, the counter for three photos, the shortened like count and the last comment
        // with its author must all be on screen before the picture is saved.
        QVERIFY(harness.showsText("Лента Kovra"));
        QVERIFY(harness.showsText("1 / 3"));
        QVERIFY(harness.showsText("1.2 тыс."));
        QVERIFY(harness.showsText("Бекзат: Есть доставка в Каракол?"));
        QVERIFY(ViewHarness::save(harness.grab(), "feed-photo-post"));

        // The clip below it.
        QQuickItem *list = named(harness.root(), "feed-list");
        QVERIFY(list);
        // Moves the view to row 1, the video post; the wait below holds until its caption is on
        // screen.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 1), Q_ARG(int, 1 /* Beginning */));
        QTRY_VERIFY(harness.showsText("Как мы печём лепёшки в тандыре"));
        QVERIFY(harness.showsText("15 тыс."));
        QVERIFY(ViewHarness::save(harness.grab(), "feed-clip-post"));

        // The first card's menu, opened by a click on its button.
        list->setProperty("contentY", list->property("originY"));
        // Matches menu buttons whose centre lies between the top and bottom of the window. At the
        // top of the list exactly one card's button should qualify, and QTRY_COMPARE waits until
        // scrolling has settled to that.
        auto onScreen = [&harness](QQuickItem *item) {
            const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            return item->objectName() == "post-menu-button" && item->isVisible() && at.y() > 0
                && at.y() < harness.window().height();
        };
        QTRY_COMPARE(itemsOf(harness.root(), onScreen).size(), 1);
        QQuickItem *menuButton = itemsOf(harness.root(), onScreen).first();
        const QPointF centre = menuButton->mapToScene(QPointF(menuButton->width() / 2, menuButton->height() / 2));
        // A real mouse click, so the menu opens through the card's own button; the menu shows a
        // repost count of zero and the two hiding actions.
        QTest::mouseClick(&harness.window(), Qt::LeftButton, {}, centre.toPoint());
        QTRY_VERIFY(harness.showsText("Репост · 0"));
        QVERIFY(harness.showsText("Неинтересно"));
        QVERIFY(harness.showsText("Скрыть этот объект"));
        QVERIFY(ViewHarness::save(harness.grab(), "feed-card-menu"));
    }

    // The card's dialogs and the single-post page over the workspace.
    void cardDialogScreenshots()
    {
        // The repost p5, made by the own object o1, points at p1 and shares its media; the repost
        // is listed first and the original second.
        QJsonObject honey = aigulHoney();
        honey.insert("tags", "#мёд #горный #Иссык-Куль");
        honey.insert("service", "Доставка по Бишкеку");
        QJsonObject repost = FeedScript::post("p5", "o1", "Моя лавка");
        repost.insert("origin_id", "p1");
        repost.insert("origin_object", QJsonObject{{"id", "o2"}, {"name", "Лавка Айгуль · мёд и травы"}});
        repost.insert("media", honey.value("media"));
        feed.posts = {repost, honey};
        makeHome();
        QTRY_COMPARE(home->feed()->posts()->count(), 2);
        ViewHarness harness;
        QVERIFY(showWorkspace(harness));
        QTRY_VERIFY(picturesShown(harness.root()));
        // Finds a post's card state by looking for delegates that expose a cardState property. It
        // returns nullptr until that delegate exists, so QTRY_VERIFY waits for it.
        auto cardOf = [&harness](const QString &id) -> PostCard * {
            for (QQuickItem *item : itemsOf(harness.root(), [](QQuickItem *i) { return i->property("cardState").isValid(); })) {
                auto *state = item->property("cardState").value<PostCard *>();
                if (state && state->postId() == id)
                    return state;
            }
            return nullptr;
        };
        QTRY_VERIFY(cardOf("p5"));
        QVERIFY(harness.showsText("↪ Моя лавка"));

        // The stack is empty beforehand, so each dialog or page opened here sits at index 0 and is
        // read from there.
        cardOf("p5")->openDetails();
        QTRY_VERIFY(harness.showsText("Первоисточник: Лавка Айгуль · мёд и травы"));
        QVERIFY(ViewHarness::save(harness.grab(), "feed-details-repost"));
        // After openOrigin a publication page is at index 0, and closing it empties the stack, so
        // the details entry does not remain underneath.
        qobject_cast<PostDetails *>(navigation->data(navigation->index(0), Navigation::StateRole).value<QObject *>())
            ->openOrigin();
        QTRY_VERIFY(harness.showsText("Публикация"));
        QTRY_VERIFY(picturesShown(harness.root()));
        QVERIFY(ViewHarness::save(harness.grab(), "feed-publication"));
        auto *page = qobject_cast<PublicationPage *>(
            navigation->data(navigation->index(0), Navigation::StateRole).value<QObject *>());
        QVERIFY(page);
        page->close();
        QTRY_COMPARE(navigation->depth(), 0);

        // The original's details show its product and its service line.
        cardOf("p1")->openDetails();
        QTRY_VERIFY(harness.showsText("Мёд горный, 1 л"));
        QVERIFY(harness.showsText("Услуга: Доставка по Бишкеку"));
        QVERIFY(ViewHarness::save(harness.grab(), "feed-details"));
        qobject_cast<PostDetails *>(navigation->data(navigation->index(0), Navigation::StateRole).value<QObject *>())
            ->close();
        QTRY_COMPARE(navigation->depth(), 0);

        // The repost action opens a dialog offering the own object as target; cancelling it
        // empties the stack again.
        cardOf("p1")->trigger("repost");
        QTRY_VERIFY(harness.showsText("Репост в свой объект"));
        QVERIFY(harness.showsText("Моя лавка"));
        QVERIFY(ViewHarness::save(harness.grab(), "feed-repost"));
        qobject_cast<RepostDialog *>(navigation->data(navigation->index(0), Navigation::StateRole).value<QObject *>())
            ->cancel();
        QTRY_COMPARE(navigation->depth(), 0);
    }

    void emptyFeedScreenshot()
    {
        // No posts are scripted, so the feed shows its empty-state text.
        makeHome();
        ViewHarness harness;
        QVERIFY(showWorkspace(harness));
        QTRY_VERIFY(harness.showsText("Публикаций пока нет. Подпишитесь на объекты и выберите интересы. Когда они "
                                      "опубликуют фото или видео, записи появятся здесь."));
        QVERIFY(ViewHarness::save(harness.grab(), "feed-empty"));

        // The saved view, and the settings menu marking it.
        QVERIFY(!waitVoid(home->feed()->runSettings("saved")));
        // The saved view is read from feed?saved=1 exactly once. The settings button, opened by a
        // real click, then marks the active choice with a check.
        QTRY_VERIFY(harness.showsText("Сохранённое"));
        QCOMPARE(WorkspaceScript::count(*client.fake, "feed?saved=1"), 1);
        QQuickItem *settings = named(harness.root(), "feed-settings");
        QVERIFY(settings);
        const QPointF centre = settings->mapToScene(QPointF(settings->width() / 2, settings->height() / 2));
        QTest::mouseClick(&harness.window(), Qt::LeftButton, {}, centre.toPoint());
        QTRY_VERIFY(harness.showsText("Мои интересы"));
        QVERIFY(harness.showsText("✓"));
        QVERIFY(ViewHarness::save(harness.grab(), "feed-saved-settings"));
    }

    void interestsScreenshots()
    {
        const QStringList topics{"Продукты", "Мёд и травы", "Выпечка", "Стройматериалы", "Мебель", "Одежда",
                                 "Ремонт", "Доставка", "Электроника", "Для дома", "Сад и огород", "Детям"};
        // Setting initialized to false makes the home push the interests dialog itself as it
        // starts, so the dialog is on the stack at depth 1 before the view is loaded.
        feed.preferences = {{"initialized", false},
                            {"interests", QJsonArray()},
                            {"topics", QJsonArray::fromStringList(topics)}};
        feed.posts = {aigulHoney()};
        makeHome();
        QTRY_VERIFY(navigation->depth() == 1);
        auto *dialog = qobject_cast<InterestsDialog *>(
            navigation->data(navigation->index(0), Navigation::StateRole).value<QObject *>());
        QVERIFY(dialog);
        QVERIFY(!home->feed()->active()); // the dialog lies over the feed
        ViewHarness harness;
        QVERIFY(showWorkspace(harness));
        QTRY_VERIFY(harness.showsText("Что вам интересно?"));
        QVERIFY(harness.showsText("Пока без интересов"));
        QTRY_VERIFY(picturesShown(harness.root()));
        // Two topics are chosen and free text is entered before the first picture.
        dialog->toggle("Мёд и травы");
        dialog->toggle("Выпечка");
        dialog->setOtherText("сыр, кумыс");
        QVERIFY(ViewHarness::save(harness.grab(), "feed-interests"));

        // Too many: the service refuses, and the dialog keeps the choice.
        for (const QString &topic : topics)
            dialog->toggle(topic);
        // The loop toggled every topic, which cleared the two already chosen and chose the other
        // ten. Toggling these two again leaves all twelve chosen, and the other text adds nine
        // more items.
        dialog->toggle("Мёд и травы");
        dialog->toggle("Выпечка");
        dialog->setOtherText("сыр, кумыс, айран, курут, шорпо, боорсок, плов, самса, лагман");
        // Saving this choice is refused with the limit message, and the dialog stays open at depth
        // 1.
        dialog->save();
        QTRY_VERIFY(harness.showsText("Выберите до 20 интересов."));
        QVERIFY(ViewHarness::save(harness.grab(), "feed-interests-refused"));
        QCOMPARE(navigation->depth(), 1);
    }
};

QTEST_MAIN(TestFeedWorkspace)
#include "tst_feed_workspace.moc"
