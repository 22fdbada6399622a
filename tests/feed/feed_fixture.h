#pragma once

#include "feed/feed_context.h"
#include "feed/post_list.h"

#include "core/application_lifecycle.h"
#include "core/navigation.h"

#include "client_fixture.h"
#include "feed_script.h"

#include <QJsonObject>

#include <memory>

namespace kovra::test {

class TestLifecycle : public ApplicationLifecycle
{
public:
    void setActive(bool active) { Q_EMIT activeChanged(active); }
};

// The real client against the scripted feed, a navigation stack and a
// lifecycle of the test's own.
struct FeedFixture
{
    ClientFixture client;
    FeedScript script;
    std::unique_ptr<Navigation> navigation;
    std::unique_ptr<TestLifecycle> lifecycle;

    void setUp()
    {
        client.setUpClient();
        script = FeedScript();
        script.install(*client.fake);
        navigation = std::make_unique<Navigation>(nullptr);
        lifecycle = std::make_unique<TestLifecycle>();
    }

    void tearDown()
    {
        navigation.reset();
        client.tearDownClient();
        lifecycle.reset();
    }

    FeedContext context() const
    {
        FeedContext context;
        context.navigation = navigation.get();
        context.lifecycle = lifecycle.get();
        return context;
    }

    // A list holding these posts (as the service sent them), on screen.
    std::unique_ptr<PostList> list(const QList<QJsonObject> &posts, bool active = true) const
    {
        auto made = std::make_unique<PostList>(client.api.get(), context());
        QList<QVariantMap> records;
        for (const QJsonObject &post : posts)
            records << post.toVariantMap();
        made->replace(records);
        made->setActive(active);
        return made;
    }

    // The state of the entry on top of the stack, when it is of type T.
    template<typename T>
    T *top() const
    {
        if (navigation->depth() == 0)
            return nullptr;
        return qobject_cast<T *>(navigation->data(navigation->index(navigation->depth() - 1), Navigation::StateRole)
                                     .value<QObject *>());
    }

    // Runs `answer` on the next dialog of type T pushed on the stack.
    template<typename T>
    void answerNext(std::function<void(T *)> answer)
    {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(navigation.get(), &Navigation::stackChanged, navigation.get(),
                                       [this, answer, connection] {
                                           if (T *dialog = top<T>()) {
                                               QObject::disconnect(*connection);
                                               // After the push has returned, as a person would.
                                               QMetaObject::invokeMethod(dialog, [dialog, answer] { answer(dialog); },
                                                                         Qt::QueuedConnection);
                                           }
                                       });
    }

    QList<QJsonObject> bodies(const QString &where) const
    {
        QList<QJsonObject> found;
        for (const RecordedRequest &request : FeedScript::sent(*client.fake, where, "POST"))
            found << FeedScript::body(request);
        return found;
    }

    QList<QJsonObject> views() const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &body : bodies("feed/signal")) {
            if (body.value("action") == "view")
                found << body;
        }
        return found;
    }
};

}
