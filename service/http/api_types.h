#pragma once

#include "auth/roles.h"
#include "http/http_message.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QUrlQuery>

#include <memory>
#include <optional>

namespace kovra::service {

// The signed-in account behind a request.
struct Caller
{
    QString accountId;
    QString account;
    bool mustChangePassword = false;
    QByteArray tokenHash;
};

// One API request as a handler sees it, after the router has checked all its
// route declares: the named path parameters, the query, the body (JSON
// routes) or the uploaded file (raw-body routes), the caller (every route but
// public ones) and the caller's role in the object the path names.
struct RequestContext
{
    QHash<QString, QString> params; // by name, percent-decoded, never empty
    QUrlQuery query;
    QJsonObject body;
    std::shared_ptr<UploadedFile> file;
    Caller caller;
    std::optional<Role> objectRole;

    // The value of the path parameter "{name}"; empty when the route has none.
    QString param(const QString &name) const { return params.value(name); }
    // The object the path names ("{object}").
    QString objectId() const { return params.value(QStringLiteral("object")); }
    // The caller's role there; only routes that name an object have one
    // (a visitor's route may have none: read objectRole there).
    Role role() const
    {
        Q_ASSERT(objectRole);
        return *objectRole;
    }
};

struct ApiReply
{
    int status = 200;
    QJsonObject body;
};

} // namespace kovra::service
