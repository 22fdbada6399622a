#pragma once

#include <QJsonValue>
#include <QString>
#include <QUrlQuery>

namespace kovra::service {

// Lists that grow are paged by a stable key (a row's creation sequence), never
// by a row count that shifts when rows are added: a page hands out the key of
// its last row as "next_offset" (null after the last page), and the client
// sends it back as "offset" for the rows after it. To the client the value is
// opaque.
struct PageCursor
{
    qint64 after = 0; // the page holds rows with a greater key

    // The cursor the query names ("offset"); none starts at the beginning.
    // 400 "invalid_request" for anything but a cursor this service handed out.
    static PageCursor fromQuery(const QUrlQuery &query);

    // "next_offset" of a page whose last row has `lastKey`: null when no rows follow.
    static QJsonValue next(bool more, qint64 lastKey);
};

} // namespace kovra::service
