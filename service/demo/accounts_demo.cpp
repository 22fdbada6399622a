/*
 * Inserts the demo accounts and records the five email role accounts and the phone account in
 * seed.accounts under short names for later seeding steps.
 */
#include "demo/accounts_demo.h"

#include "auth/accounts.h"
#include "demo/demo_seed.h"
#include "service_context.h"

using namespace Qt::StringLiterals;

namespace kovra::service {

void seedAccountsDemo(ServiceContext &context, DemoSeed &seed)
{
    Database &db = context.db;
    for (const char *name : {"owner", "manager", "stock", "cashier", "viewer"}) {
        const QString account = QString::fromLatin1(name) + u"@kovra.local"_s;
        seed.accounts.insert(QString::fromLatin1(name), insertAccount(db, account, Channel::Email, seed.passwordHash, false));
    }
    // Neither this account nor empty@ is recorded in seed.accounts, so later steps cannot look
    // them up by name.
    insertAccount(db, u"temp@kovra.local"_s, Channel::Email, seed.temporaryHash, true);
    // Belongs to no object yet: the workspace asks to create the first one.
    insertAccount(db, u"empty@kovra.local"_s, Channel::Email, seed.passwordHash, false);
    seed.accounts.insert(u"phone"_s, insertAccount(db, u"+996555000111"_s, Channel::Phone, seed.passwordHash, false));
}

} // namespace kovra::service
