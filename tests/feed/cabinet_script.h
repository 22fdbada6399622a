#pragma once

#include "fake_service.h"
#include "feed_script.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>

namespace kovra::test {

// The authoring side of the scripted service: the personal cabinet over the
// posts of the account's objects (by object, by date or by views, paged by
// an offset cursor, so that posts added on top shift the pages as a real
// service's might), the owned-posts list of each object, deletions, retries
// of files and the public copy of a post. Answers in `failNext` replace the
// next requests to their path, one each; targets or paths in `held` wait
// for the test.
struct CabinetScript
{
    QList<QJsonObject> posts;                   // the cabinet, newest first
    QJsonArray objects;                         // the cabinet's objects
    QHash<QString, QList<QJsonObject>> owned;   // owned-post records by object id
    int pageSize = 3;
    QHash<QString, QList<Answer>> failNext;     // by path
    QHash<QString, Answer> failAlways;          // by path
    QSet<QString> held;
    QStringList deleted;                        // post ids, in order
    QStringList retried;                        // asset ids, in order

    static QJsonObject object(const QString &id, const QString &name, const QJsonValue &canManage = true)
    {
        QJsonObject object{{"id", id}, {"name", name}};
        if (!canManage.isUndefined())
            object.insert("can_manage", canManage);
        return object;
    }

    // A published photo post of `objectId` with `views` views.
    static QJsonObject post(const QString &id, const QString &objectId, int views = 0,
                            const QString &status = "published")
    {
        QJsonObject post = FeedScript::post(id, objectId);
        post.insert("status", status);
        post.insert("view_count", views);
        post.insert("save_count", 0);
        return post;
    }

    // A repost by `objectId` of a post of `sourceName` (null: the source is gone).
    static QJsonObject repost(const QString &id, const QString &objectId, const QString &sourceName)
    {
        QJsonObject post = CabinetScript::post(id, objectId);
        post.insert("origin_id", "src-" + id);
        post.insert("origin_available", !sourceName.isEmpty());
        post.insert("origin_object", sourceName.isEmpty() ? QJsonValue()
                                                          : QJsonValue(FeedScript::object("src", sourceName)));
        return post;
    }

    // An owned-post record with files of these states and a cover.
    static QJsonObject ownedPost(const QString &id, const QString &status, const QStringList &mediaStates = {"ready"},
                                 const QJsonValue &cover = QJsonValue())
    {
        QJsonArray media;
        for (int i = 0; i < mediaStates.size(); ++i)
            media.append(QJsonObject{{"id", id + "-m" + QString::number(i + 1)},
                                     {"status", mediaStates.at(i)},
                                     {"purpose", "photo"},
                                     {"url", QJsonValue()}});
        QJsonObject post = FeedScript::post(id, "o1", "Ковра Маркет");
        post.insert("status", status);
        post.insert("media", media);
        post.insert("cover_asset", cover);
        return post;
    }

    QJsonObject *find(const QString &id)
    {
        for (QJsonObject &p : posts) {
            if (p.value("id").toString() == id)
                return &p;
        }
        return nullptr;
    }

    QJsonObject cabinetPage(const QUrlQuery &query) const
    {
        const QString objectId = query.queryItemValue("object_id", QUrl::FullyDecoded);
        QList<QJsonObject> list;
        for (const QJsonObject &p : posts) {
            if (objectId.isEmpty() || p.value("object_id").toString() == objectId)
                list << p;
        }
        if (query.queryItemValue("sort") == "views")
            std::stable_sort(list.begin(), list.end(), [](const QJsonObject &a, const QJsonObject &b) {
                return a.value("view_count").toInt() > b.value("view_count").toInt();
            });
        const QString cursor = query.queryItemValue("cursor", QUrl::FullyDecoded);
        const int start = cursor.isEmpty() ? 0 : cursor.mid(1).toInt();
        QJsonArray slice;
        for (int i = start; i < qMin(int(list.size()), start + pageSize); ++i)
            slice.append(list.at(i));
        const int next = start + pageSize;
        return {{"posts", slice},
                {"objects", objects},
                {"cursor", next < list.size() ? QJsonValue("c" + QString::number(next)) : QJsonValue()}};
    }

    std::optional<QJsonObject> handle(const RecordedRequest &request)
    {
        const QString where = FeedScript::path(request);
        const QStringList parts = where.split('/');
        if (where == "feed/cabinet")
            return cabinetPage(QUrlQuery(FeedScript::target(request).section('?', 1)));
        if (parts.size() == 4 && parts[1] == "objects" && parts[3] == "posts" && request.method == "GET") {
            QJsonArray list;
            for (const QJsonObject &p : owned.value(parts[2]))
                list.append(p);
            return QJsonObject{{"posts", list}};
        }
        if (parts.size() == 3 && parts[1] == "posts" && request.method == "POST"
            && FeedScript::body(request).value("action") == "delete") {
            deleted << parts[2];
            posts.removeIf([&](const QJsonObject &p) { return p.value("id").toString() == parts[2]; });
            for (QList<QJsonObject> &list : owned)
                list.removeIf([&](const QJsonObject &p) { return p.value("id").toString() == parts[2]; });
            return QJsonObject{};
        }
        if (parts.size() == 4 && parts[1] == "posts" && parts[3] == "public") {
            if (QJsonObject *p = find(parts[2]))
                return QJsonObject{{"post", *p}};
            return std::nullopt;
        }
        if (parts.size() == 3 && parts[0] == "media" && parts[1] == "assets"
            && FeedScript::body(request).value("action") == "retry") {
            retried << parts[2];
            return QJsonObject{};
        }
        return std::nullopt;
    }

    Answer answer(const RecordedRequest &request)
    {
        const QString where = FeedScript::path(request);
        const QString whole = FeedScript::target(request);
        Answer answer;
        if (failNext.contains(where) && !failNext[where].isEmpty()) {
            answer = failNext[where].takeFirst();
        } else if (failAlways.contains(where)) {
            answer = failAlways.value(where);
        } else if (where.startsWith("media/files/")) {
            answer.body = FeedScript::picture(where);
            answer.contentType = "image/png";
        } else if (const std::optional<QJsonObject> body = handle(request)) {
            answer = Answer::json(200, QJsonDocument(*body).toJson(QJsonDocument::Compact));
        } else {
            answer = Answer::json(404, R"({"error":"post_not_found"})");
        }
        answer.held = held.contains(whole) || held.contains(where);
        return answer;
    }

    void install(FakeService &fake)
    {
        fake.setHandler([this](const RecordedRequest &request) { return answer(request); });
    }
};

}
