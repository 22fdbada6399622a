#pragma once

#include <QtGlobal>

namespace kovra::service {

class Database;

// Goods of the demo shop that make the marketplace search worth trying:
// milk and dairy in several word forms ("Молоко", "Молочные сосиски",
// "топлёное"), a hammer whose name begins like milk's, a sold-out item, and
// their stock brought in by one confirmed receipt. Runs inside the demo's
// transaction, after the shop and its categories exist.
void seedSearchDemo(Database &db, qint64 now);

} // namespace kovra::service
