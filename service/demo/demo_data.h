#pragma once

#include <QString>

namespace kovra::service {

struct ServiceContext;

// Demo sign-ins (all e-mail accounts except the phone one):
//   owner@, manager@, stock@, cashier@, viewer@kovra.local and +996555000111
//   with the password kDemoPassword; temp@kovra.local with the temporary
//   password kDemoTemporaryPassword, which must be changed after sign-in.
//   Couriers and performers of the delivery service: see seedPerformersDemo;
//   the second shop's seller@ and the buyer@ with carts: see seedCartsDemo.
inline constexpr char kDemoPassword[] = "kovra-demo";
inline constexpr char kDemoTemporaryPassword[] = "kovra-temp";

// Fills an empty database with demo data, one seeder per resource in this
// folder: accounts, three business objects with their staff, catalogues with
// stock, couriers and performers with delivery jobs. Does nothing (and
// returns false) when the database already holds accounts or objects.
bool seedDemoData(ServiceContext &context);

// Where the demo keeps what takes a while to make and comes out the same
// every time (the clip's recording, the feed's prepared photos), so that the
// next fresh demo database starts quickly: the user's cache folder, or a
// folder in the data folder when there is none.
QString demoCacheFolder(const QString &dataDir);

} // namespace kovra::service
