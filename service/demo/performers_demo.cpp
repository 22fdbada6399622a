#include "demo/performers_demo.h"

#include "auth/accounts.h"
#include "auth/crypto.h"
#include "db/database.h"
#include "demo/demo_seed.h"
#include "performers/performers_store.h"
#include "service_context.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

// One minute in milliseconds; every timestamp here is `seed.now` minus a multiple of it, e.g. 20 *
// 24 * 60 * kMinuteMs is twenty days.
constexpr qint64 kMinuteMs = 60'000;

// One row of the demo table; its text fields stay raw literals and become QStrings only when the
// profile is filled, Latin-1 for account and transport and UTF-16 for the rest.
struct DemoPerformer
{
    // Local part only: "@kovra.local" is appended to make the account name, and the bare part is
    // the key in `ids`.
    const char *account;
    const char16_t *name;
    QStringList professions;
    const char16_t *district;
    int radiusM;
    const char *transport;
    const char16_t *description;
    // True only for the bicycle courier and the walking courier in the table below.
    bool mockAllowed;
};

// Copies the arguments into a JobFields so that each job below reads as one call, pickup before
// drop-off.
JobFields demoJob(double pickupLat, double pickupLon, const QString &pickupAddress, const QString &pickupDistrict,
                  double dropoffLat, double dropoffLon, const QString &dropoffAddress,
                  const QString &dropoffDistrict, const QString &description, const QString &routeMode)
{
    JobFields job;
    job.pickupLat = pickupLat;
    job.pickupLon = pickupLon;
    job.dropoffLat = dropoffLat;
    job.dropoffLon = dropoffLon;
    job.pickupAddress = pickupAddress;
    job.dropoffAddress = dropoffAddress;
    job.pickupDistrict = pickupDistrict;
    job.dropoffDistrict = dropoffDistrict;
    job.description = description;
    job.routeMode = routeMode;
    return job;
}

} // namespace

void seedPerformersDemo(ServiceContext &context, const DemoSeed &seed)
{
    Database &db = context.db;
    const QString &passwordHash = seed.passwordHash;
    const qint64 now = seed.now;
    PerformersStore store(context);
    const QList<DemoPerformer> performers = {
        {"courier", u"Айбек, курьер на велосипеде", {u"courier"_s}, u"Первомайский", 5000, "bicycle",
         u"Документы и небольшие посылки по центру Бишкека.", true},
        {"courier2", u"Нурлан, пеший курьер", {u"courier"_s}, u"Свердловский", 3000, "walk",
         u"Доставка пешком в пределах центра.", true},
        {"courier3", u"Эркин, курьер на авто", {u"courier"_s}, u"Октябрьский", 15000, "car",
         u"Крупные посылки, доставка по всему городу.", false},
        {"plumber", u"Бакыт, сантехник", {u"plumber"_s}, u"Ленинский", 10000, "car",
         u"Замена смесителей, устранение протечек, установка счётчиков.", false},
        {"electrician", u"Марат, электрик", {u"electrician"_s, u"plumber"_s}, u"Октябрьский", 12000, "scooter",
         u"Проводка, розетки, щитки. Выезд в день обращения.", false},
        {"hairdresser", u"Айгуль, парикмахер", {u"hairdresser"_s}, u"Бишкек", 8000, "walk",
         u"Стрижки и укладки на дому.", false},
    };
    // Short account name ("courier2") to the id insertAccount returned; jobs and the track look
    // assignees up here, and a name not in the table yields an empty id.
    QHash<QString, QString> ids;
    for (const DemoPerformer &demo : performers) {
        const QString account = QString::fromLatin1(demo.account) + u"@kovra.local"_s;
        const QString id = insertAccount(db, account, Channel::Email, passwordHash, false);
        ids.insert(QString::fromLatin1(demo.account), id);
        PerformerProfile profile;
        profile.name = QString::fromUtf16(demo.name);
        profile.description = QString::fromUtf16(demo.description);
        profile.professions = demo.professions;
        profile.district = QString::fromUtf16(demo.district);
        profile.radiusM = demo.radiusM;
        profile.transport = QString::fromLatin1(demo.transport);
        profile.published = true;
        profile.mockAllowed = demo.mockAllowed;
        // Every profile is dated twenty days back, so it predates all the jobs and fixes below.
        store.saveProfile(id, profile, now - 20 * 24 * 60 * kMinuteMs);
    }
    const QString owner = db.scalar(u"SELECT id FROM accounts WHERE account = 'owner@kovra.local'"_s).toString();

    // Jobs along Chui Avenue in the centre, where the simulated walk goes.
    int key = 0;
    // Each call numbers its job: client keys run "demo-1" to "demo-6" in the order below, the
    // key's SHA-256 is passed along with it, and the lambda returns what insertJob returns, which
    // the picked-up job keeps as its id.
    auto add = [&](const JobFields &job, const QString &status, const QString &assignee, qint64 at) {
        const QString clientKey = u"demo-"_s + QString::number(++key);
        return store.insertJob(owner, clientKey, crypto::sha256(clientKey.toUtf8()), job, status, assignee, at);
    };
    // Two open offers from the last few minutes with no assignee, then one job accepted fifteen
    // minutes ago by the car courier.
    add(demoJob(42.87680, 74.60320, u"пр. Чуй, 155, вход со двора"_s, u"Первомайский"_s, 42.87050, 74.61010,
                u"ул. Киевская, 77, офис 4"_s, u"Первомайский"_s, u"Документы в конверте, передать лично в руки."_s,
                u"bicycle"_s),
        u"offered"_s, QString(), now - 3 * kMinuteMs);
    add(demoJob(42.87655, 74.60050, u"пр. Чуй, 136, у ювелирного"_s, u"Свердловский"_s, 42.88010, 74.59110,
                u"ул. Токтогула, 125, Ковра Маркет"_s, u"Октябрьский"_s, u"Коробка 30×20 см, до 3 кг."_s,
                u"walk"_s),
        u"offered"_s, QString(), now - 2 * kMinuteMs);
    add(demoJob(42.87420, 74.61200, u"ул. Логвиненко, 30"_s, u"Ленинский"_s, 42.86500, 74.62800,
                u"ул. Ахунбаева, 4/1, Склад Восток"_s, u"Октябрьский"_s, u"Образцы краски, 2 банки."_s, u"car"_s),
        u"accepted"_s, ids.value(u"courier3"_s), now - 15 * kMinuteMs);
    // The parcel being carried now: its pickup point is where the walk below starts, and its
    // assignee is the walking courier.
    const QString carried = add(demoJob(42.87700, 74.59600, u"пр. Чуй, 170"_s, u"Свердловский"_s, 42.87710,
                                        74.61300, u"пр. Чуй, 102, 3 этаж"_s, u"Первомайский"_s,
                                        u"Пакет с выпечкой, не переворачивать."_s, u"walk"_s),
                                u"picked_up"_s, ids.value(u"courier2"_s), now - 12 * kMinuteMs);
    // Set right after the insert and before the track is added; nothing else in this function
    // reads the revision.
    db.run(u"UPDATE delivery_jobs SET revision = 4 WHERE id = ?"_s, {carried});
    // The delivered and cancelled jobs are dated two days and one day back, well before the few
    // minutes the live jobs cover.
    add(demoJob(42.88200, 74.58700, u"ул. Жибек Жолу, 480"_s, u"Октябрьский"_s, 42.87600, 74.60400,
                u"пр. Чуй, 150"_s, u"Первомайский"_s, u"Ключи от мастерской."_s, u"bicycle"_s),
        u"delivered"_s, ids.value(u"courier"_s), now - 2 * 24 * 60 * kMinuteMs);
    add(demoJob(42.87000, 74.59000, u"ул. Московская, 190"_s, u"Свердловский"_s, 42.86000, 74.57000,
                u"ул. Фучика, 3"_s, u"Ленинский"_s, QString(), u"car"_s),
        u"cancelled"_s, QString(), now - 24 * 60 * kMinuteMs);

    // The second courier is at work: a stored walk east along Chui Avenue,
    // one fix every 20 s over the last few minutes, carrying the parcel.
    const QString walker = ids.value(u"courier2"_s);
    // The stream starts six minutes back, one minute before the first fix at now - 300 000 ms, so
    // every fix falls after its start.
    const QString stream = store.startStream(walker, now - 6 * kMinuteMs);
    constexpr int kFixes = 16;
    for (int i = 0; i < kFixes; ++i) {
        CourierFix fix;
        // Fix i is (15 - i) * 20 s old: fix 0 is at now - 5 min and fix 15 exactly at now.
        fix.observedAt = now - qint64(kFixes - 1 - i) * 20'000;
        fix.lat = 42.87700 + 0.0000012 * i;
        fix.lon = 74.59600 + 0.00034 * i; // about 28 m per fix: 1.4 m/s
        // Accuracy cycles 6, 7, 8 in turn.
        fix.accuracy = 6 + (i % 3);
        // Only fix 8, the middle one, has `qa` set.
        fix.qa = i == kFixes / 2;
        // Fixes are numbered 1 to 16 in time order, all stamped `now`.
        store.addFix(stream, walker, i + 1, fix, true, now);
    }
    // Called once after all the fixes rather than once per fix.
    store.bumpRevision(walker, now);
}

} // namespace kovra::service
