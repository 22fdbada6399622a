// The feed as the workspace's start section: live only while it is the
// section on screen and nothing lies over the workspace, its scroll position
// kept across section switches, and pictures of what a shop owner sees.

#include "business/business_home.h"
#include "feed/feed_page.h"
#include "feed/interests_dialog.h"
#include "feed/post_photo.h"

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

class TestLifecycle : public ApplicationLifecycle
{
};

QList<QQuickItem *> itemsOf(QQuickItem *root, const std::function<bool(QQuickItem *)> &wanted)
{
    QList<QQuickItem *> found;
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        if (wanted(item))
            found << item;
        pending.append(item->childItems());
    }
    return found;
}

QQuickItem *named(QQuickItem *root, const QString &name)
{
    const QList<QQuickItem *> found = itemsOf(root, [&name](QQuickItem *item) {
        return item->objectName() == name && item->isVisible();
    });
    return found.isEmpty() ? nullptr : found.first();
}

// Every post picture visible in the window has its first frame.
bool picturesShown(QQuickItem *root)
{
    const QList<QQuickItem *> pictures = itemsOf(root, [](QQuickItem *item) {
        return qobject_cast<PostPhotoItem *>(item) && item->isVisible()
            && !static_cast<PostPhotoItem *>(item)->path().isEmpty();
    });
    for (QQuickItem *item : pictures) {
        if (static_cast<PostPhotoItem *>(item)->status() != PostPhotoItem::Ready)
            return false;
    }
    return !pictures.isEmpty();
}

QJsonObject aigulHoney()
{
    QJsonObject post = FeedScript::post("p1", "o2", "Лавка Айгуль · мёд и травы");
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

class TestFeedWorkspace : public QObject
{
    Q_OBJECT

    ClientFixture client;
    WorkspaceScript workspace;
    FeedScript feed;
    std::unique_ptr<Navigation> navigation;
    std::unique_ptr<TestLifecycle> lifecycle;
    std::unique_ptr<BusinessHome> home;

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
        return navigationBar
            && QTest::qWaitFor([&] { return navigationBar->y() + navigationBar->height() == harness.root()->height() - 4; });
    }

private Q_SLOTS:
    void init()
    {
        client.setUpClient();
        workspace = WorkspaceScript();
        workspace.objects = {WorkspaceScript::object("o1", "Моя лавка", "shop", "owner")};
        workspace.before = [this](const RecordedRequest &request) { return feed.answer(request); };
        workspace.install(*client.fake);
        feed = FeedScript();
        navigation = std::make_unique<Navigation>(nullptr);
        lifecycle = std::make_unique<TestLifecycle>();
    }

    void cleanup()
    {
        home.reset();
        navigation.reset();
        client.tearDownClient();
    }

    void feedIsLiveOnlyWhileShownAndUncovered()
    {
        feed.posts = FeedScript::postsNamed({"a", "b"});
        makeHome();
        FeedPage *page = home->feed();
        QCOMPARE(home->section(), BusinessHome::Section::Feed);
        QTRY_COMPARE(page->posts()->count(), 2);
        QVERIFY(page->active());
        QVERIFY(page->autoRefreshEnabled());

        home->selectSection(2);
        QVERIFY(!page->active());
        QVERIFY(!page->autoRefreshEnabled());
        home->selectSection(0);
        QVERIFY(page->active());

        QObject over;
        navigation->push(&over, Navigation::Kind::Dialog);
        QVERIFY(!page->active());
        navigation->close(&over);
        QVERIFY(page->active());
    }

    void scrollPositionSurvivesSectionSwitches()
    {
        feed.posts = FeedScript::postsNamed({"a", "b", "c", "d"});
        makeHome();
        QTRY_COMPARE(home->feed()->posts()->count(), 4);
        ViewHarness harness;
        QVERIFY(showWorkspace(harness));
        QQuickItem *list = named(harness.root(), "feed-list");
        QVERIFY(list);
        QTRY_VERIFY(list->property("contentHeight").toReal() > 2000);
        const qreal origin = list->property("originY").toReal();
        list->setProperty("contentY", origin + 900);
        QCOMPARE(home->feed()->scrollOffset(), 900.0);

        home->selectSection(1);
        QTRY_VERIFY(!list->isVisible());
        home->selectSection(0);
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->property("contentY").toReal(), origin + 900);
        QCOMPARE(home->feed()->scrollOffset(), 900.0);
    }

    void screenshots()
    {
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
        QVERIFY(harness.showsText("Лента Kovra"));
        QVERIFY(harness.showsText("1 / 3"));
        QVERIFY(harness.showsText("1.2 тыс."));
        QVERIFY(harness.showsText("Бекзат: Есть доставка в Каракол?"));
        QVERIFY(ViewHarness::save(harness.grab(), "feed-photo-post"));

        // The clip below it.
        QQuickItem *list = named(harness.root(), "feed-list");
        QVERIFY(list);
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 1), Q_ARG(int, 1 /* Beginning */));
        QTRY_VERIFY(harness.showsText("Как мы печём лепёшки в тандыре"));
        QVERIFY(harness.showsText("15 тыс."));
        QVERIFY(ViewHarness::save(harness.grab(), "feed-clip-post"));

        // The first card's menu, opened by a click on its button.
        list->setProperty("contentY", list->property("originY"));
        auto onScreen = [&harness](QQuickItem *item) {
            const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            return item->objectName() == "post-menu-button" && item->isVisible() && at.y() > 0
                && at.y() < harness.window().height();
        };
        QTRY_COMPARE(itemsOf(harness.root(), onScreen).size(), 1);
        QQuickItem *menuButton = itemsOf(harness.root(), onScreen).first();
        const QPointF centre = menuButton->mapToScene(QPointF(menuButton->width() / 2, menuButton->height() / 2));
        QTest::mouseClick(&harness.window(), Qt::LeftButton, {}, centre.toPoint());
        QTRY_VERIFY(harness.showsText("Репост · 0"));
        QVERIFY(harness.showsText("Неинтересно"));
        QVERIFY(harness.showsText("Скрыть этот объект"));
        QVERIFY(ViewHarness::save(harness.grab(), "feed-card-menu"));
    }

    void emptyFeedScreenshot()
    {
        makeHome();
        ViewHarness harness;
        QVERIFY(showWorkspace(harness));
        QTRY_VERIFY(harness.showsText("Публикаций пока нет. Подпишитесь на объекты и выберите интересы. Когда они "
                                      "опубликуют фото или видео, записи появятся здесь."));
        QVERIFY(ViewHarness::save(harness.grab(), "feed-empty"));
    }

    void interestsScreenshots()
    {
        const QStringList topics{"Продукты", "Мёд и травы", "Выпечка", "Стройматериалы", "Мебель", "Одежда",
                                 "Ремонт", "Доставка", "Электроника", "Для дома", "Сад и огород", "Детям"};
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
        dialog->toggle("Мёд и травы");
        dialog->toggle("Выпечка");
        dialog->setOtherText("сыр, кумыс");
        QVERIFY(ViewHarness::save(harness.grab(), "feed-interests"));

        // Too many: the service refuses, and the dialog keeps the choice.
        for (const QString &topic : topics)
            dialog->toggle(topic);
        dialog->toggle("Мёд и травы");
        dialog->toggle("Выпечка");
        dialog->setOtherText("сыр, кумыс, айран, курут, шорпо, боорсок, плов, самса, лагман");
        dialog->save();
        QTRY_VERIFY(harness.showsText("Выберите до 20 интересов."));
        QVERIFY(ViewHarness::save(harness.grab(), "feed-interests-refused"));
        QCOMPARE(navigation->depth(), 1);
    }
};

QTEST_MAIN(TestFeedWorkspace)
#include "tst_feed_workspace.moc"
