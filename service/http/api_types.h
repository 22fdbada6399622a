#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

namespace kovra::service {

// The signed-in account behind a request.
struct Caller
{
    QString accountId;
    QString account;
    bool mustChangePassword = false;
    QByteArray tokenHash;
};

// One API request as the handlers see it: the path parameters captured by the
// route, the query, the JSON body (POST) and the caller (authenticated routes).
struct ApiRequest
{
    QStringList params;
    QUrlQuery query;
    QJsonObject body;
    Caller caller;
};

struct ApiReply
{
    int status = 200;
    QJsonObject body;
};

} // namespace kovra::service
