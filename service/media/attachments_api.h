#pragma once

#include "http/api_types.h"

#include <QCoroTask>

namespace kovra::service {
class ApiRouter;
class Database;
struct ServiceContext;
}

namespace kovra::service::media {

// Attaching prepared media to what shows it: an object's logo
// ("feed/objects/{object}/logo") and a product's main photo
// ("feed/products/{product}/photo"). Only a ready asset uploaded for that
// object, with the purpose of the place, may be attached; attaching one
// makes its file visible (see MediaFiles), and the one it replaces is
// served no more.
class AttachmentsApi
{
public:
    explicit AttachmentsApi(ServiceContext &context);

    void addRoutes(ApiRouter &router);

private:
    // {"media_id": id or null}: sets or removes the logo; answers {}.
    QCoro::Task<ApiReply> setLogo(RequestContext request);
    // {"media_id": id or null, "expected_photo_id": id or null}: replaces or
    // removes the photo when it is still the expected one; answers
    // {"product": record}.
    QCoro::Task<ApiReply> setPhoto(RequestContext request);

    ServiceContext &m_context;
    Database &m_db;
};

} // namespace kovra::service::media
