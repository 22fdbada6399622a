/*
 * Reads the paging cursor from the query and makes the next one.
 */
#include "http/paging.h"

#include "http/api_error.h"

namespace kovra::service {

PageCursor PageCursor::fromQuery(const QUrlQuery &query)
{
    PageCursor cursor;
    const QString offset = query.queryItemValue(QStringLiteral("offset"), QUrl::FullyDecoded);
    if (!offset.isEmpty()) {
        bool ok = false;
        cursor.after = offset.toLongLong(&ok);
        // An absent or empty offset starts at 0; "12abc" or "-1" fail with 400.
        if (!ok || cursor.after < 0)
            fail(400, Errors::invalidRequest);
    }
    return cursor;
}

QJsonValue PageCursor::next(bool more, qint64 lastKey)
{
    return more ? QJsonValue(lastKey) : QJsonValue();
}

} // namespace kovra::service
