#pragma once

namespace kovra::service {

struct DemoSeed;
struct ServiceContext;

// The demo catalogues: the shop's goods in a two-level category tree in every
// unit, the warehouse's building materials, their stock booked by confirmed
// receipts, a draft shipment, and the corners the plain goods leave out (a
// product without a price, one with several codes and a QR text, one without
// an article number, a third category level, a confirmed shipment with a
// fractional kilogram line, a draft shipment larger than the stock).
void seedCatalogueDemo(ServiceContext &context, const DemoSeed &seed);

} // namespace kovra::service
