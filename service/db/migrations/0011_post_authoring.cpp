#include "db/migrations/migrations.h"

using namespace Qt::StringLiterals;

namespace kovra::service {

// Version 11: writing posts. An object's own list and the personal cabinet
// show posts in the order they were made, whatever their state, so they read
// by object and creation; a post's views are counted up to a moment (the
// cabinet's order by views holds still while views keep coming).
const Migration &migration0011()
{
    static const Migration migration{{
        u"CREATE INDEX posts_by_object_made ON posts(object_id, created_at, seq) WHERE state <> 'deleted'"_s,
        u"CREATE INDEX post_views_by_time ON post_views(post_id, created_at)"_s,
    }, {}};
    return migration;
}

} // namespace kovra::service
