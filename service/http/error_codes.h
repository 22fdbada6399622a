/*
 * Declares every error code once, as an X-macro list of name, wire text and kind, and expands that
 * list twice: into one named ErrorCode constant per entry inside Errors, and into the Errors::all
 * array. ErrorCode pairs the wire text with the Kind that says which client catalogue reads it.
 * Handlers refer to the constants, and the HTTP front turns them into text with toString when it
 * builds its own refusals. Adding a code means adding one X line; both the constant and its place
 * in all follow from it.
 */
#pragma once

#include <QLatin1StringView>
#include <QString>

#include <array>

namespace kovra::service {

// Every error code the service answers with ({"error": code}), in one list.
// Protocol codes say what was wrong with the request as HTTP or JSON, or that
// the service itself failed; the client answers them with its general texts.
// Every other code has a message of its own in the client's error catalogue;
// the spreadsheet upload's codes (Import) in its import catalogue, and the
// media upload's codes (Upload) in its upload catalogue: those are the only
// catalogues the client reads for those two uploads.
//
// A code is sent only as one of the Errors constants below: ErrorCode cannot
// be made from any other text, so no handler can answer with a code this list
// does not hold.
#define KOVRA_SERVICE_ERROR_CODES(X)                                           \
    /* protocol */                                                             \
    X(invalidRequest, "invalid_request", Protocol)                             \
    X(invalidJson, "invalid_json", Protocol)                                   \
    X(notFound, "not_found", Protocol)                                         \
    X(bodyTooLarge, "body_too_large", Protocol)                                \
    X(unsupportedMediaType, "unsupported_media_type", Protocol)                \
    X(headersTooLarge, "headers_too_large", Protocol)                          \
    X(lengthRequired, "length_required", Protocol)                             \
    X(misdirectedRequest, "misdirected_request", Protocol)                     \
    X(rangeNotSatisfiable, "range_not_satisfiable", Protocol)                  \
    X(serviceUnavailable, "service_unavailable", Protocol)                     \
    X(internalError, "internal_error", Protocol)                               \
    /* accounts and sessions */                                                \
    X(loginRequired, "login_required", Catalogue)                              \
    X(passwordChangeRequired, "password_change_required", Catalogue)           \
    X(passwordLength, "password_min_6_max_128", Catalogue)                     \
    X(invalidCredentials, "invalid_credentials", Catalogue)                    \
    X(tooManyAttempts, "too_many_attempts", Catalogue)                         \
    X(invalidAccount, "invalid_account", Catalogue)                            \
    X(invalidRegistration, "invalid_registration", Catalogue)                  \
    X(accountExists, "account_exists", Catalogue)                              \
    X(invalidCode, "invalid_code", Catalogue)                                  \
    X(codeExpiredOrLocked, "code_expired_or_locked", Catalogue)                \
    /* objects and their staff */                                              \
    X(objectNotFound, "object_not_found", Catalogue)                           \
    X(forbidden, "forbidden", Catalogue)                                       \
    X(invalidName, "invalid_name", Catalogue)                                  \
    X(invalidKind, "invalid_kind", Catalogue)                                  \
    X(invalidText, "invalid_text", Catalogue)                                  \
    X(nameTaken, "name_taken", Catalogue)                                      \
    X(accountNotFound, "account_not_found", Catalogue)                         \
    /* catalogue and stock */                                                  \
    X(invalidNumber, "invalid_number", Catalogue)                              \
    X(invalidCodes, "invalid_codes", Catalogue)                                \
    X(invalidSku, "invalid_sku", Catalogue)                                    \
    X(invalidUnit, "invalid_unit", Catalogue)                                  \
    X(invalidPricingMode, "invalid_pricing_mode", Catalogue)                   \
    X(skuTaken, "sku_taken", Catalogue)                                        \
    X(codeTaken, "code_taken", Catalogue)                                      \
    X(unitLocked, "unit_locked", Catalogue)                                    \
    X(productNotFound, "product_not_found", Catalogue)                         \
    X(productInactive, "product_inactive", Catalogue)                          \
    X(categoryNotFound, "category_not_found", Catalogue)                       \
    X(categoryCycle, "category_cycle", Catalogue)                              \
    X(categoryDepth, "category_depth", Catalogue)                              \
    X(categoryNameTaken, "category_name_taken", Catalogue)                     \
    X(operationNotFound, "operation_not_found", Catalogue)                     \
    X(emptyOperation, "empty_operation", Catalogue)                            \
    X(duplicateProduct, "duplicate_product", Catalogue)                        \
    X(wholePiecesRequired, "whole_pieces_required", Catalogue)                 \
    X(insufficientStock, "insufficient_stock", Catalogue)                      \
    X(stockLimit, "stock_limit", Catalogue)                                    \
    X(idempotencyConflict, "idempotency_conflict", Catalogue)                  \
    /* publication and automatic pricing */                                    \
    X(invalidPublicationSelection, "invalid_publication_selection", Catalogue) \
    X(publicationPreviewStale, "publication_preview_stale", Catalogue)         \
    X(publicationSelectionChanged, "publication_selection_changed", Catalogue) \
    X(invalidPercentage, "invalid_percentage", Catalogue)                      \
    X(pricingChanged, "pricing_changed", Catalogue)                            \
    X(pricingNotEnabled, "pricing_not_enabled", Catalogue)                     \
    X(pricingPreviewStale, "pricing_preview_stale", Catalogue)                 \
    X(invalidPricingSelection, "invalid_pricing_selection", Catalogue)         \
    X(manualPriceRequiresConfirmation, "manual_price_requires_confirmation", Catalogue) \
    /* performers and deliveries */                                            \
    X(invalidProfessions, "invalid_professions", Catalogue)                    \
    X(invalidRadius, "invalid_radius", Catalogue)                              \
    X(invalidCoordinates, "invalid_coordinates", Catalogue)                    \
    X(invalidRouteMode, "invalid_route_mode", Catalogue)                       \
    X(routeOutOfCoverage, "route_out_of_coverage", Catalogue)                  \
    X(routeUnreachable, "route_unreachable", Catalogue)                        \
    X(routeRateLimit, "route_rate_limit", Catalogue)                           \
    X(routerBusy, "router_busy", Catalogue)                                    \
    X(routerUnavailable, "router_unavailable", Catalogue)                      \
    X(addressRequired, "address_required", Catalogue)                          \
    X(tripTooFar, "trip_too_far", Catalogue)                                   \
    X(performerStale, "performer_stale", Catalogue)                            \
    X(courierProfileRequired, "courier_profile_required", Catalogue)           \
    X(workSessionChanged, "work_session_changed", Catalogue)                   \
    X(mockLocationRejected, "mock_location_rejected", Catalogue)               \
    X(locationStale, "location_stale", Catalogue)                              \
    X(jobNotFound, "job_not_found", Catalogue)                                 \
    X(jobTaken, "job_taken", Catalogue)                                        \
    X(jobStale, "job_stale", Catalogue)                                        \
    X(activeJob, "active_job", Catalogue)                                      \
    X(invalidTransition, "invalid_transition", Catalogue)                      \
    X(freshLocationRequired, "fresh_location_required", Catalogue)             \
    /* carts and incoming orders */                                            \
    X(shopNotFound, "shop_not_found", Catalogue)                               \
    X(shopUnavailable, "shop_unavailable", Catalogue)                          \
    X(cartLocked, "cart_locked", Catalogue)                                    \
    X(cartPriceChanged, "cart_price_changed", Catalogue)                       \
    X(emptyCart, "empty_cart", Catalogue)                                      \
    /* media: attaching prepared files, retrying failed ones */              \
    X(invalidMedia, "invalid_media", Catalogue)                                \
    X(mediaNotReady, "media_not_ready", Catalogue)                             \
    X(mediaAlreadyUsed, "media_already_used", Catalogue)                       \
    X(photoChanged, "photo_changed", Catalogue)                                \
    /* the feed: posts, comments, preferences */                               \
    X(postNotFound, "post_not_found", Catalogue)                               \
    X(postChanged, "post_changed", Catalogue)                                  \
    X(feedCursorExpired, "feed_cursor_expired", Catalogue)                     \
    X(invalidInterests, "invalid_interests", Catalogue)                        \
    X(invalidComment, "invalid_comment", Catalogue)                            \
    X(repostNotAllowed, "repost_not_allowed", Catalogue)                       \
    /* order extraction */                                                     \
    X(gpuBusy, "gpu_busy", Catalogue)                                          \
    X(hourlyLimit, "hourly_limit", Catalogue)                                  \
    /* spreadsheet import: the upload */                                       \
    X(xlsxRequired, "xlsx_required", Import)                                   \
    X(xlsxInvalid, "xlsx_invalid", Import)                                     \
    X(xlsxUnsafe, "xlsx_unsafe", Import)                                       \
    X(xlsxFormulasNotAllowed, "xlsx_formulas_not_allowed", Import)             \
    X(xlsxExternalLinks, "xlsx_external_links", Import)                        \
    X(xlsxHeadersMismatch, "xlsx_headers_mismatch", Import)                    \
    X(xlsxProductsSheetMissing, "xlsx_products_sheet_missing", Import)         \
    X(xlsxHeaderRequired, "xlsx_header_required", Import)                      \
    X(xlsxEmpty, "xlsx_empty", Import)                                         \
    X(xlsxRowLimit, "xlsx_row_limit", Import)                                  \
    X(xlsxFileLimit, "xlsx_file_limit", Import)                                \
    X(xlsxExpandedLimit, "xlsx_expanded_limit", Import)                        \
    X(xlsxColumnLimit, "xlsx_column_limit", Import)                            \
    X(importHourlyLimit, "import_hourly_limit", Import)                        \
    /* spreadsheet import: checking and confirming */                          \
    X(importPreviewStale, "import_preview_stale", Catalogue)                   \
    X(importExpired, "import_expired", Catalogue)                              \
    X(importConflict, "import_conflict", Catalogue)                            \
    /* media: the upload */                                                    \
    X(mediaTooLarge, "media_too_large", Upload)                                \
    X(mediaHourlyLimit, "media_hourly_limit", Upload)                          \
    X(mediaStorageFull, "media_storage_full", Upload)                          \
    X(mediaQueueFull, "media_queue_full", Upload)

// A value type of two fields, a view of static text and a kind, so it is cheap to copy and usable
// in constant expressions.
class ErrorCode
{
public:
    // The third column of each X entry; each value names which client catalogue holds that code's
    // message.
    enum class Kind { Protocol, Catalogue, Import, Upload };

    // The view points into a string literal from the list, which has static storage, so it stays
    // valid for the life of the program.
    constexpr QLatin1StringView text() const { return m_text; }
    // Builds a fresh QString from the Latin-1 text, for APIs that take a QString code, such as
    // HttpAnswer::error in the front's refusals.
    QString toString() const { return QString(m_text); }
    // Lets tests and tools check that each code sits in the catalogue the client reads for its
    // kind.
    constexpr Kind kind() const { return m_kind; }

    // Equality compares the texts alone; the kind is not consulted.
    friend bool operator==(ErrorCode a, ErrorCode b) { return a.m_text == b.m_text; }

private:
    // Private and constexpr: only Errors can call it, and it does so at compile time, so every
    // ErrorCode that exists is one of the listed entries.
    constexpr ErrorCode(const char *text, Kind kind) : m_text(text), m_kind(kind) {}

    // The code as sent in {"error": code}.
    QLatin1StringView m_text;
    // Set from the list and never changed after construction.
    Kind m_kind;

    // The only friend, which makes the constants in Errors the only way to obtain an ErrorCode.
    friend struct Errors;
};

// Holds one static constexpr ErrorCode per list entry, under the entry's name, plus the whole list
// in all.
struct Errors
{
// Each X(name, text, kind) becomes one constant. For example, X(notFound, "not_found", Protocol)
// becomes static constexpr ErrorCode notFound{"not_found", ErrorCode::Kind::Protocol};.
#define KOVRA_SERVICE_ERROR_CONSTANT(name, text, kind) static constexpr ErrorCode name{text, ErrorCode::Kind::kind};
    // Applies that expansion to every entry in order. Because each entry is a separate static
    // member, two entries with the same name fail to compile.
    KOVRA_SERVICE_ERROR_CODES(KOVRA_SERVICE_ERROR_CONSTANT)
#undef KOVRA_SERVICE_ERROR_CONSTANT

    // Every code above, for tests and tools that check the list as a whole.
#define KOVRA_SERVICE_ERROR_ITEM(name, text, kind) name,
    static constexpr std::array all = {KOVRA_SERVICE_ERROR_CODES(KOVRA_SERVICE_ERROR_ITEM)};
#undef KOVRA_SERVICE_ERROR_ITEM
};

} // namespace kovra::service
