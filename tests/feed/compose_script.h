#pragma once

#include "fake_service.h"
#include "feed_script.h"

#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <optional>

namespace kovra::test {

// The composer's side of the scripted fake service: uploads that hand out
// ids "u1", "u2"… in the order they arrive, assets that become ready after a
// number of polls or fail, new posts and edits checked against the post's
// revision, the public copy of a post, the object's products and the edit
// capabilities. A create repeated with the same body answers the post it
// created, as the service does after a lost answer. Anything else goes to the
// feed's script (media files among it).
struct ComposeScript
{
    struct Upload
    {
        QString objectId;
        QString purpose;
        QByteArray bytes;
    };

    FeedScript feed;
    QList<Upload> uploads;
    QHash<QString, QJsonObject> posts;  // by id, as the service keeps them
    QHash<QString, int> pollsBeforeReady; // asset id → "preparing" answers first
    QHash<QString, QString> failedAssets; // asset id → preparation error code
    QHash<QString, int> polls;            // asset id → polls seen
    QSet<int> failingUploads;             // upload attempts (from 1) refused as a full queue
    int uploadAttempts = 0;
    QJsonArray products;
    bool mediaEdit = true;
    bool answerWithPost = true; // whether create and edit answer with `post`
    // Answers used once, in order, for the next requests to a path (method
    // and path, e.g. "POST media/uploads"), in place of the service's own.
    QHash<QString, QList<Answer>> once;
    // Requests ("POST feed/posts/e1") whose answers wait until the test releases them.
    QSet<QString> held;
    int created = 0;
    QList<QJsonObject> createBodies;

    static QByteArray json(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

    // A post of object "o1" with these media items and revision 7.
    static QJsonObject post(const QString &id, const QJsonArray &media)
    {
        QJsonObject record = FeedScript::post(id, "o1", "Ковра Маркет");
        record.insert("media", media);
        record.insert("updated_at", 7);
        record.insert("caption", "Свежий хлеб");
        record.insert("tags", "хлеб");
        record.insert("service", "");
        return record;
    }
    static QJsonObject item(const QString &id, const QString &purpose)
    {
        QJsonObject media = purpose == "video" ? FeedScript::video(id) : FeedScript::photo(id + ".jpg");
        media.insert("id", id);
        media.insert("status", "ready");
        return media;
    }

    Answer serviceAnswer(const RecordedRequest &request)
    {
        const QString where = FeedScript::path(request);
        const QJsonObject sent = FeedScript::body(request);
        const QStringList parts = where.split('/');
        if (where == "media/uploads" && request.method == "POST") {
            if (failingUploads.contains(++uploadAttempts))
                return Answer::json(503, R"({"error":"media_queue_full"})");
            const QUrlQuery query(FeedScript::target(request).section('?', 1));
            uploads.append({query.queryItemValue("object_id"), query.queryItemValue("purpose"), request.body});
            const QString id = "u" + QString::number(uploads.size());
            return Answer::json(202, json({{"asset", QJsonObject{{"id", id},
                                                                   {"status", "preparing"},
                                                                   {"purpose", query.queryItemValue("purpose")}}}}));
        }
        if (parts.size() == 3 && parts[0] == "media" && parts[1] == "assets") {
            const QString id = parts[2];
            const int seen = ++polls[id];
            QJsonObject asset{{"id", id}, {"status", "ready"}, {"error", QJsonValue()}};
            if (failedAssets.contains(id))
                asset = {{"id", id}, {"status", "failed"}, {"error", failedAssets.value(id)}};
            else if (seen <= pollsBeforeReady.value(id))
                asset.insert("status", "preparing");
            return Answer::json(200, json({{"asset", asset}}));
        }
        if (where == "feed/edit-capabilities")
            return Answer::json(200, json({{"media_edit", mediaEdit}}));
        if (parts.size() == 4 && parts[0] == "business" && parts[3] == "products")
            return Answer::json(200, json({{"products", products}}));
        if (parts.size() == 4 && parts[0] == "feed" && parts[1] == "objects" && parts[3] == "posts") {
            // The same request again (its answer was lost): the post it made.
            for (qsizetype i = 0; i < createBodies.size(); ++i) {
                if (createBodies.at(i) == sent)
                    return Answer::json(200, json({{"post", posts.value("n" + QString::number(i + 1))}}));
            }
            createBodies.append(sent);
            const QString id = "n" + QString::number(++created);
            QJsonObject record = FeedScript::post(id, parts[2], "Ковра Маркет");
            for (const QString &key : QStringList{"caption", "tags", "service"})
                record.insert(key, sent.value(key));
            record.insert("status", "preparing");
            posts.insert(id, record);
            return Answer::json(200, json(answerWithPost ? QJsonObject{{"post", record}} : QJsonObject{}));
        }
        if (parts.size() == 3 && parts[0] == "feed" && parts[1] == "posts" && request.method == "POST") {
            if (!posts.contains(parts[2]))
                return Answer::json(404, R"({"error":"post_not_found"})");
            QJsonObject &record = posts[parts[2]];
            if (sent.contains("expected_updated_at")
                && sent.value("expected_updated_at").toInteger() != record.value("updated_at").toInteger())
                return Answer::json(409, R"({"error":"post_changed"})");
            for (const QString &key : QStringList{"caption", "tags", "service"})
                record.insert(key, sent.value(key));
            if (sent.contains("media_ids")) {
                QJsonArray media;
                for (const QJsonValue &id : sent.value("media_ids").toArray())
                    media.append(item(id.toString(), "photo"));
                record.insert("media", media);
            }
            record.insert("updated_at", record.value("updated_at").toInteger() + 1);
            return Answer::json(200, json(answerWithPost ? QJsonObject{{"post", record}} : QJsonObject{}));
        }
        if (parts.size() == 4 && parts[0] == "feed" && parts[1] == "posts" && parts[3] == "public") {
            if (!posts.contains(parts[2]))
                return Answer::json(404, R"({"error":"post_not_found"})");
            return Answer::json(200, json({{"post", posts.value(parts[2])}}));
        }
        if (std::optional<Answer> found = feed.answer(request))
            return *found;
        return Answer::json(404, R"({"error":"not_found"})");
    }

    void install(FakeService &fake)
    {
        fake.setHandler([this](const RecordedRequest &request) {
            const QString key = QString::fromLatin1(request.method) + ' ' + FeedScript::path(request);
            QList<Answer> &queued = once[key];
            Answer answer;
            if (!queued.isEmpty()) {
                answer = queued.takeFirst();
                // A lost answer: the service did the work, the client never hears of it.
                if (answer.mode == Answer::Mode::Reset || answer.mode == Answer::Mode::Truncate)
                    serviceAnswer(request);
            } else {
                answer = serviceAnswer(request);
            }
            answer.held = answer.held || held.contains(key);
            return answer;
        });
    }

    static QList<QJsonObject> bodies(const FakeService &fake, const QString &where)
    {
        QList<QJsonObject> found;
        for (const RecordedRequest &request : FeedScript::sent(fake, where, "POST"))
            found << FeedScript::body(request);
        return found;
    }
};

}
