/*
 * Seeds an empty database with the demo. seedDemoData first checks that there are no accounts and
 * no objects. It then hashes the two demo passwords into a DemoSeed and runs every resource seeder
 * in a fixed order inside one transaction, committing once at the end. The seeders share the seed,
 * so later ones can use what earlier ones put into it or into the database. demoCacheFolder picks
 * the folder where the feed seeder keeps its prepared photos between runs.
 */
#include "demo/demo_data.h"

#include "auth/crypto.h"
#include "db/database.h"
#include "demo/accounts_demo.h"
#include "demo/carts_demo.h"
#include "demo/catalogue_demo.h"
#include "demo/demo_seed.h"
#include "demo/feed_demo.h"
#include "demo/media_demo.h"
#include "demo/members_demo.h"
#include "demo/objects_demo.h"
#include "demo/performers_demo.h"
#include "demo/pricing_demo.h"
#include "demo/search_demo.h"
#include "service_context.h"

#include <QDir>
#include <QFuture>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace kovra::service {

bool seedDemoData(ServiceContext &context)
{
    Database &db = context.db;
    const qint64 accounts = db.scalar(u"SELECT COUNT(*) FROM accounts"_s).toLongLong();
    const qint64 objects = db.scalar(u"SELECT COUNT(*) FROM objects"_s).toLongLong();
    // Either count above zero counts as an existing database, so nothing is touched and the caller
    // gets false.
    if (accounts > 0 || objects > 0)
        return false;

    DemoSeed seed;
    // Each demo password is hashed once, both at the same time, to keep the
    // first start quick; the accounts that share a password share its hash.
    QFuture<QString> demoHash = QtConcurrent::run([] { return crypto::hashPassword(QString::fromLatin1(kDemoPassword)); });
    seed.temporaryHash = crypto::hashPassword(QString::fromLatin1(kDemoTemporaryPassword));
    // result() blocks until the pooled hash is done, so both hashes are set before any seeder
    // runs.
    seed.passwordHash = demoHash.result();
    seed.now = context.now();

    Transaction transaction(db);
    // Accounts go first because the seeders after them look accounts up. The feed goes last
    // because it needs objects, goods and members.
    seedAccountsDemo(context, seed);
    seedObjectsDemo(context, seed);
    seedMembersDemo(context, seed);
    seedCatalogueDemo(context, seed);
    seedPricingDemo(context, seed);
    seedCartsDemo(context, seed);
    seedMediaDemo(context, seed);
    seedSearchDemo(context, seed);
    seedPerformersDemo(context, seed);
    seedFeedDemo(context, seed, demoCacheFolder(context.options.dataDir));
    // All seeders' writes become one commit here; true tells the caller the demo was made.
    transaction.commit();
    return true;
}

QString demoCacheFolder(const QString &dataDir)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // When Qt reports no cache location, the data folder's "generated" subfolder is used. For
    // example, dataDir "/srv/data" gives "/srv/data/generated".
    return cache.isEmpty() ? QDir(dataDir).absoluteFilePath(u"generated"_s) : cache;
}

} // namespace kovra::service
