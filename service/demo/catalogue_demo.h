#pragma once

#include <QtGlobal>

namespace kovra::service {

class Database;

// The corners of the demo catalogue that the plain demo goods leave out: a
// product without a price, one with several codes and a QR text, one without
// an article number, a third category level, a confirmed shipment with a
// fractional kilogram line, and a draft shipment larger than the stock.
// Runs inside the demo's transaction, after its objects and goods exist.
void seedCatalogueCorners(Database &db, qint64 now);

} // namespace kovra::service
