/*
 * Scripts a fake service's answers for workspace tests from plain data the test fills in before or
 * between calls. install() hands the fake one handler that asks before for a whole answer first,
 * then extra for a body, then a fixed routing by path, and wraps the body in a 200 JSON answer.
 * The handler captures this, so the script has to outlive every request the fake serves. queries()
 * and count() read back the fake's recorded requests after the fact.
 */
#pragma once

#include "fake_service.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

namespace kovra::test {

// The workspace's side of the scripted fake service: the object list, pages
// by request target, and targets whose answers the test holds back.
struct WorkspaceScript
{
    // Served whole, as {"objects": …}, only to GET "business/objects"; other methods on that path
    // fall through to the later rules.
    QJsonArray objects;
    // Keys are matched exactly against target(), query string included, and win over the
    // empty-list fallbacks for "/products", "/categories" and the rest.
    QHash<QString, QJsonObject> answers; // by target below "/kovra/api/"
    // Targets in this set get answer.held set; answers that come from before are never marked.
    QSet<QString> held;
    // Answers of another area's scripted store, asked first.
    std::function<std::optional<QJsonObject>(const RecordedRequest &)> extra;
    // Whole answers of another area's scripted service, asked before all.
    std::function<std::optional<Answer>(const RecordedRequest &)> before;
    // Answers of "market/search" by the query sent; others find nothing.
    QHash<QString, QJsonObject> searches;

    // Builds one entry for objects; every object made here is marked available.
    static QJsonObject object(const QString &id, const QString &name, const QString &kind, const QString &role)
    {
        return {{QStringLiteral("id"), id},
                {QStringLiteral("name"), name},
                {QStringLiteral("kind"), kind},
                {QStringLiteral("role"), role},
                {QStringLiteral("available"), true}};
    }

    // The feed of an account that answered its interests and sees no posts.
    static QJsonObject emptyFeed()
    {
        // initialized is true with empty interests and topics, so the feed counts as set up but
        // has nothing to show.
        const QJsonObject preferences{{QStringLiteral("initialized"), true},
                                      {QStringLiteral("interests"), QJsonArray()},
                                      {QStringLiteral("topics"), QJsonArray()}};
        return {{QStringLiteral("posts"), QJsonArray()},
                {QStringLiteral("cursor"), QJsonValue()},
                {QStringLiteral("preferences"), preferences},
                {QStringLiteral("as_of"), 1}};
    }

    // Drops the first qstrlen("/kovra/api/") characters without checking them, so a target outside
    // that prefix still loses its first eleven characters.
    static QString target(const RecordedRequest &request)
    {
        return request.target.mid(int(qstrlen("/kovra/api/")));
    }

    void install(FakeService &fake)
    {
        fake.setHandler([this](const RecordedRequest &request) {
            if (before) {
                if (std::optional<Answer> answer = before(request))
                    return *answer;
            }
            const QString path = target(request);
            // Stays an empty object when no rule matches, so an unknown path still gets a 200 with
            // "{}".
            QJsonObject body;
            // A body from extra wins over every routing rule below, though before has already been
            // asked.
            const std::optional<QJsonObject> other = extra ? extra(request) : std::nullopt;
            if (other)
                body = *other;
            else if (path == QLatin1String("business/objects") && request.method == "GET")
                body = {{QStringLiteral("objects"), objects}};
            else if (path == QLatin1String("market/search"))
                body = searches.value(QJsonDocument::fromJson(request.body).object().value(QStringLiteral("query")).toString(),
                                      {{QStringLiteral("objects"), QJsonArray()}, {QStringLiteral("products"), QJsonArray()}});
            else if (answers.contains(path))
                body = answers.value(path);
            else if (path.contains(QLatin1String("/products")))
                body = {{QStringLiteral("products"), QJsonArray()}};
            else if (path.endsWith(QLatin1String("/categories")))
                body = {{QStringLiteral("categories"), QJsonArray()}};
            else if (path.endsWith(QLatin1String("/operations")))
                body = {{QStringLiteral("operations"), QJsonArray()}};
            else if (path.endsWith(QLatin1String("/members")))
                body = {{QStringLiteral("members"), QJsonArray()}};
            else if (path == QLatin1String("carts") || path.endsWith(QLatin1String("/orders")))
                body = {{QStringLiteral("carts"), QJsonArray()}};
            else if (path.startsWith(QLatin1String("feed?")))
                body = emptyFeed();
            Answer answer = Answer::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
            answer.held = held.contains(path);
            return answer;
        });
    }

    // The queries of every "market/search" request, in order.
    static QStringList queries(const FakeService &fake)
    {
        // A request whose body is not a JSON object adds an empty string, so the list still has
        // one entry per search sent.
        QStringList sent;
        for (const RecordedRequest &request : fake.requests()) {
            if (target(request) == QLatin1String("market/search"))
                sent << QJsonDocument::fromJson(request.body).object().value(QStringLiteral("query")).toString();
        }
        return sent;
    }

    // Counts exact matches, so "feed?a=1" and "feed?a=2" count apart.
    static int count(const FakeService &fake, const QString &path)
    {
        int n = 0;
        for (const RecordedRequest &request : fake.requests()) {
            if (target(request) == path)
                ++n;
        }
        return n;
    }
};

}
