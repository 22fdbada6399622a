/*
 * Scripts the feed side of a fake service in memory. install() puts a handler on the FakeService
 * that sends each request through answer(), which applies the configured failures, the 20-interest
 * limit and the drawing of media pictures before handing JSON requests to handle(). handle() pages
 * and changes the `posts` and `savedPosts` lists the test filled, so later requests see earlier
 * reactions, follows and reposts. Paths outside the feed and media files fall through to the
 * business objects or a 404. The static helpers build post records and read back, in order, what
 * the client sent.
 */
#pragma once

#include "fake_service.h"

#include <QBuffer>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSet>
#include <QUrlQuery>

#include <functional>
#include <optional>

namespace kovra::test {

// The feed's side of the scripted fake service: the feed and the saved posts
// paged by an opaque cursor, the preferences with the service's limit of 20
// interests, reactions, signals, follows, hides and reposts changing the
// posts the way the service changes them, the account's objects, and photos
// drawn on demand. Targets in `held` are kept back until the test releases them.
struct FeedScript
{
    QList<QJsonObject> posts;      // the feed, newest first
    QList<QJsonObject> savedPosts; // the saved view
    QJsonObject preferences{{"initialized", true}, {"interests", QJsonArray()}, {"topics", QJsonArray()}};
    int pageSize = 20;
    qint64 asOf = 1000;
    QJsonArray objects;                 // "business/objects"
    bool followAnswersCount = true;     // whether follow answers carry follower_count
    // The whole target is looked up before the bare path, so a failure on "feed?saved=1" hits only
    // the saved view, while one on "feed" hits every query.
    QHash<QString, Answer> failures;    // by target, or by path for every query: replaces the answer
    QSet<QString> held;                 // by target, or by path for every query
    int reposts = 0;

    static QString target(const RecordedRequest &request)
    {
        // Cuts off as many characters as "/kovra/api/" has, so a target of
        // "/kovra/api/feed?cursor=c20" becomes "feed?cursor=c20".
        return request.target.mid(int(qstrlen("/kovra/api/")));
    }
    // Keeps what lies before the first '?', so "feed?saved=1" gives "feed"; a target without a
    // query comes back whole.
    static QString path(const RecordedRequest &request) { return target(request).section('?', 0, 0); }
    static QJsonObject body(const RecordedRequest &request)
    {
        // A body that is not a JSON object, an empty GET body among them, gives an empty object,
        // so handlers read fields with value() without checking first.
        return QJsonDocument::fromJson(request.body).object();
    }

    static QJsonObject object(const QString &id, const QString &name, const QString &kind = "shop",
                              bool available = true)
    {
        return {{"id", id}, {"name", name}, {"kind", kind}, {"available", available}, {"logo_url", QJsonValue()}};
    }

    static QJsonObject photo(const QString &name) { return {{"purpose", "photo"}, {"url", "media/files/" + name}}; }
    static QJsonObject video(const QString &name)
    {
        return {{"purpose", "video"}, {"url", "media/files/" + name + ".mp4"},
                {"poster_url", "media/files/" + name + "-poster.jpg"}};
    }

    // A published post of `objectId` with one photo and nothing counted yet.
    static QJsonObject post(const QString &id, const QString &objectId = "o1", const QString &objectName = {})
    {
        return {{"id", id},
                {"object_id", objectId},
                {"object", object(objectId, objectName.isEmpty() ? "Лавка " + objectId : objectName)},
                {"media", QJsonArray{photo(id + ".jpg")}},
                {"caption", "Публикация " + id},
                {"tags", ""},
                {"service", ""},
                {"product", QJsonValue()},
                {"origin_id", QJsonValue()},
                {"origin_object", QJsonValue()},
                {"following", false},
                {"follower_count", 10},
                {"saved", false},
                {"reaction", QJsonValue()},
                {"like_count", 0},
                {"dislike_count", 0},
                {"repost_count", 0},
                {"comment_count", 0},
                {"last_comment", QJsonValue()},
                {"updated_at", 1}};
    }

    static QList<QJsonObject> postsNamed(const QStringList &ids, const QString &objectId = "o1")
    {
        QList<QJsonObject> list;
        for (const QString &id : ids)
            list << post(id, objectId);
        return list;
    }

    // A picture for every media file, coloured by its name, so pages differ.
    static QByteArray picture(const QString &name)
    {
        QImage image(480, 480, QImage::Format_RGB32);
        // The hue comes from the name's hash, so within one run the same file always gets the same
        // colour and different files usually differ.
        const uint hue = qHash(name) % 360;
        image.fill(QColor::fromHsv(int(hue), 90, 150));
        QPainter painter(&image);
        painter.setPen(QPen(QColor::fromHsv(int(hue + 40) % 360, 120, 220), 18));
        painter.drawEllipse(QRect(120, 120, 240, 240));
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    // Searches the feed first, then the saved view; for an id present in both, only the feed's
    // copy is found and changed.
    QJsonObject *find(const QString &id)
    {
        for (QJsonObject &p : posts) {
            if (p.value("id").toString() == id)
                return &p;
        }
        for (QJsonObject &p : savedPosts) {
            if (p.value("id").toString() == id)
                return &p;
        }
        return nullptr;
    }

    QJsonObject page(const QList<QJsonObject> &list, const QString &cursor) const
    {
        // A cursor is "c" followed by the start index; an empty cursor starts at 0. With pageSize
        // 20 and 45 posts the pages start at 0, 20 and 40.
        const int start = cursor.isEmpty() ? 0 : cursor.mid(1).toInt();
        QJsonArray slice;
        for (int i = start; i < qMin(int(list.size()), start + pageSize); ++i)
            slice.append(list.at(i));
        // The cursor is set only while next is still inside the list: for 45 posts the page
        // starting at 40 gives next 60 and a null cursor.
        const int next = start + pageSize;
        return {{"posts", slice},
                {"cursor", next < list.size() ? QJsonValue("c" + QString::number(next)) : QJsonValue()},
                {"preferences", preferences},
                {"as_of", asOf}};
    }

    std::optional<QJsonObject> handle(const RecordedRequest &request)
    {
        const QString where = path(request);
        const QJsonObject sent = body(request);
        if (where == "feed" && request.method == "GET") {
            const QUrlQuery query(target(request).section('?', 1));
            // Only saved=1 selects the saved view; any other value, or no parameter, pages the
            // feed.
            const bool saved = query.queryItemValue("saved") == "1";
            return page(saved ? savedPosts : posts, query.queryItemValue("cursor", QUrl::FullyDecoded));
        }
        if (where == "feed/preferences") {
            if (request.method == "POST") {
                // Stores the sent interests as they are and marks the preferences initialized; GET
                // and POST both answer with the whole preferences object.
                preferences.insert("interests", sent.value("interests"));
                preferences.insert("initialized", true);
            }
            return preferences;
        }
        if (where == "feed/reaction") {
            QJsonObject *p = find(sent.value("post_id").toString());
            // An unknown post gets an empty object and status 200, not an error.
            if (!p)
                return QJsonObject{};
            // The old reaction's count drops by one and the new one's rises by one when the value
            // is a string. Example: like to dislike turns like_count 1, dislike_count 0 into 0 and
            // 1; a null value only removes.
            const QString before = p->value("reaction").toString();
            const QJsonValue value = sent.value("value");
            if (!before.isEmpty())
                p->insert(before + "_count", p->value(before + "_count").toInt() - 1);
            if (value.isString())
                p->insert(value.toString() + "_count", p->value(value.toString() + "_count").toInt() + 1);
            p->insert("reaction", value);
            return QJsonObject{{"reaction", value}, {"like_count", p->value("like_count")},
                               {"dislike_count", p->value("dislike_count")}};
        }
        const QStringList parts = where.split('/');
        if (parts.size() == 4 && parts[1] == "objects" && parts[3] == "follow") {
            const bool enabled = sent.value("enabled").toBool();
            // The new count comes from the first feed post of that object and is written to all of
            // its feed posts, so they agree; with no such post it stays 0, and saved posts are
            // left alone.
            int count = 0;
            for (QJsonObject &p : posts) {
                if (p.value("object_id").toString() == parts[2]) {
                    count = p.value("follower_count").toInt() + (enabled ? 1 : -1);
                    break;
                }
            }
            for (QJsonObject &p : posts) {
                if (p.value("object_id").toString() == parts[2]) {
                    p.insert("following", enabled);
                    p.insert("follower_count", count);
                }
            }
            // With followAnswersCount off the answer carries only enabled, so a test can check a
            // client that gets no follower_count back.
            QJsonObject answer{{"enabled", enabled}};
            if (followAnswersCount)
                answer.insert("follower_count", count);
            return answer;
        }
        if (where == "feed/repost") {
            QJsonObject *p = find(sent.value("post_id").toString());
            // A repost of an unknown post still succeeds: it answers 1 and still raises `reposts`.
            const int count = (p ? p->value("repost_count").toInt() : 0) + 1;
            if (p)
                p->insert("repost_count", count);
            ++reposts;
            return QJsonObject{{"repost_count", count}};
        }
        if (parts.size() == 4 && parts[1] == "posts" && parts[3] == "public") {
            QJsonObject *p = find(parts[2]);
            // nullopt here becomes the 404 post_not_found answer in answer().
            if (!p)
                return std::nullopt;
            return QJsonObject{{"post", *p}};
        }
        // Signals and hides are accepted with an empty answer and change no post.
        if (where == "feed/signal" || (parts.size() == 4 && parts[3] == "hide"))
            return QJsonObject{};
        return std::nullopt;
    }

    // The answer to a feed request or a media file; nothing for other paths.
    std::optional<Answer> answer(const RecordedRequest &request)
    {
        const QString where = path(request);
        const QString whole = target(request);
        // Paths outside the feed and media files are answered here only when a failure is set for
        // them; otherwise nullopt lets install() try the business objects.
        if (!where.startsWith("feed") && !where.startsWith("media/files/") && !failures.contains(whole)
            && !failures.contains(where))
            return std::nullopt;
        // The service takes at most 20 interests.
        const qsizetype interests = body(request).value("interests").toArray().size();
        Answer answer;
        if (failures.contains(whole)) {
            answer = failures.value(whole);
        } else if (failures.contains(where)) {
            answer = failures.value(where);
        } else if (where == "feed/preferences" && request.method == "POST" && interests > 20) {
            answer = Answer::json(400, R"({"error":"invalid_interests"})");
        } else if (where.startsWith("media/files/")) {
            // Any name under media/files is served, so no file has to exist; the picture is drawn
            // anew for each request.
            answer.body = picture(where);
            answer.contentType = "image/png";
        } else if (const std::optional<QJsonObject> body = handle(request)) {
            answer = Answer::json(200, QJsonDocument(*body).toJson(QJsonDocument::Compact));
        } else {
            answer = Answer::json(404, R"({"error":"post_not_found"})");
        }
        // Holding is applied on top of whichever answer was chosen, configured failures included.
        answer.held = held.contains(whole) || held.contains(where);
        return answer;
    }

    // The whole fake service: the feed, media files and the account's objects.
    void install(FakeService &fake)
    {
        fake.setHandler([this](const RecordedRequest &request) {
            if (std::optional<Answer> found = answer(request))
                return *found;
            if (path(request) == "business/objects")
                return Answer::json(200, QJsonDocument(QJsonObject{{"objects", objects}}).toJson());
            return Answer::json(404, R"({"error":"not_found"})");
        });
    }

    // Every request to `where` (path without the query), in order.
    static QList<RecordedRequest> sent(const FakeService &fake, const QString &where, const QByteArray &method = {})
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : fake.requests()) {
            // An empty method matches requests of every method.
            if (path(request) == where && (method.isEmpty() || request.method == method))
                found << request;
        }
        return found;
    }

    static QStringList targets(const FakeService &fake, const QString &where)
    {
        QStringList found;
        for (const RecordedRequest &request : sent(fake, where))
            found << target(request);
        return found;
    }
};

}
