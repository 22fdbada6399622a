#pragma once

#include <QString>

namespace kovra::service {

class Database;

// Demo sign-ins (all e-mail accounts except the phone one):
//   owner@, manager@, stock@, cashier@, viewer@kovra.local and +996555000111
//   with the password kDemoPassword; temp@kovra.local with the temporary
//   password kDemoTemporaryPassword, which must be changed after sign-in.
//   Couriers and performers of the delivery service: see seedPerformersDemo.
inline constexpr char kDemoPassword[] = "kovra-demo";
inline constexpr char kDemoTemporaryPassword[] = "kovra-temp";

// Fills an empty database with demo accounts, three business objects with
// members, a two-level category tree and a catalogue of products in every
// unit, with their stock booked by a confirmed receipt. Does nothing (and
// returns false) when the database already holds accounts or objects.
bool seedDemoData(Database &db);

} // namespace kovra::service
