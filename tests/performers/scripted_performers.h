/*
 * Gives each request of the fake service a canned answer, looked up by method plus the path after
 * the API prefix. Tests fill the table with set or fail before or between steps. The handler reads
 * the same table on every request, so a later set for a key changes what the next request gets.
 */
#pragma once

#include "fake_service.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace kovra::test {

// Answers of the fake service by method and path ("GET performers/me"),
// changeable between steps of a test; anything else is 404.
class ScriptedPerformers
{
public:
    explicit ScriptedPerformers(FakeService &fake)
    {
        // The handler captures this, so the object has to outlive the handler's use; the tests
        // reset it before tearing the client down.
        fake.setHandler([this](const RecordedRequest &request) {
            // Cutting the prefix's length off the target turns GET /kovra/api/performers/me into
            // the key "GET performers/me".
            const QString key = QString::fromLatin1(request.method) + QLatin1Char(' ')
                                + request.target.mid(int(qstrlen("/kovra/api/")));
            const auto found = m_answers.constFind(key);
            if (found == m_answers.constEnd())
                return Answer::json(404, R"({"error":"not_found"})");
            return *found;
        });
    }

    void set(const QString &key, const QJsonObject &body, int status = 200)
    {
        m_answers.insert(key, Answer::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    }
    void fail(const QString &key, int status, const QByteArray &code)
    {
        // The code is pasted into the JSON string as given, so the body reads {"error":"<code>"}.
        m_answers.insert(key, Answer::json(status, R"({"error":")" + code + R"("})"));
    }

private:
    QHash<QString, Answer> m_answers;
};

}
