// kovra-catalogue-bench: a shop of 10,000 products served by kovra-service.
// Prints, from one run:
//   - the time from the first request to the full model in the storefront
//     (the workspace's real load: every page, categories, history), into an
//     empty model and again into the full one, next to parsing the same page
//     bytes with QJsonDocument alone and fetching them without parsing; the
//     client's own share is the load minus that fetch;
//   - filter and sort of the 10,000 in C++ (median of several changes);
//   - the median frame time while the storefront's grid scrolls offscreen;
//   - the peak resident memory of this process.
//
// kovra-catalogue-bench [--products N] [--page-size N]

#include "business/business_home.h"
#include "business/storefront.h"
#include "core/navigation.h"
#include "core/order_api.h"
#include "core/secret_store.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <QCoroTask>

#include <sys/resource.h>

#include <ctime>

#include <algorithm>
#include <cstdio>

using namespace kovra;

namespace {

class NoSecrets : public SecretStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<void> write(QString, QString) override { co_return; }
    QCoro::Task<void> remove(QString) override { co_return; }
};

// CPU time of the calling thread: the main thread is where the client does
// its own work, while the network manager's thread carries the transport.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

long peakKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The service on a free port: returns its port, or 0.
quint16 startService(QProcess &process, const QString &data, int pageSize, bool demo)
{
    QStringList arguments{"--port", "0", "--data", data, "--page-size", QString::number(pageSize)};
    if (demo)
        arguments << "--demo";
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral(KOVRA_SERVICE_BINARY), arguments);
    static const QRegularExpression listening("listening on http://127.0.0.1:(\\d+)/");
    QByteArray seen;
    QElapsedTimer limit;
    limit.start();
    while (limit.elapsed() < 60000) {
        process.waitForReadyRead(200);
        seen += process.readAllStandardOutput() + process.readAllStandardError();
        const auto match = listening.match(QString::fromUtf8(seen));
        if (match.hasMatch())
            return quint16(match.captured(1).toUInt());
    }
    return 0;
}

// Adds products to the demo shop straight in the data file, while the
// service is stopped.
bool addProducts(const QString &file, int count)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench");
    db.setDatabaseName(file);
    if (!db.open())
        return false;
    QSqlQuery query(db);
    query.prepare("SELECT id FROM objects WHERE name = ?");
    query.addBindValue(QStringLiteral("Ковра Маркет"));
    if (!query.exec() || !query.next())
        return false;
    const QString market = query.value(0).toString();
    QSqlQuery categories(db);
    categories.prepare("SELECT id FROM categories WHERE object_id = ?");
    categories.addBindValue(market);
    categories.exec();
    QStringList categoryIds;
    while (categories.next())
        categoryIds << categories.value(0).toString();
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare("INSERT INTO products (id, object_id, name, name_folded, sku, description, tags, unit, stock_milli,"
                   " sale_cents, purchase_cents, category_id, listed, created_at, updated_at)"
                   " VALUES (?, ?, ?, ?, ?, ?, ?, 'pcs', ?, ?, ?, ?, 1, 0, 0)");
    const QStringList words{"Чай", "Рис", "Мыло", "Кабель", "Лепёшка", "Сок", "Гвозди", "Краска", "Мёд", "Ткань"};
    for (int i = 0; i < count; ++i) {
        const QString name = words[i % words.size()] + QStringLiteral(" образец %1").arg(i);
        insert.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
        insert.addBindValue(market);
        insert.addBindValue(name);
        insert.addBindValue(name.toLower());
        insert.addBindValue(QStringLiteral("BENCH-%1").arg(i));
        insert.addBindValue(QStringLiteral("Товар для проверки скорости витрины, партия %1").arg(i % 97));
        insert.addBindValue(QStringLiteral("проверка, витрина"));
        insert.addBindValue(qint64((i * 7919) % 50) * 1000);
        insert.addBindValue(qint64(i % 13 == 0 ? 0 : 1000 + (i * 104729) % 900000));
        insert.addBindValue(qint64(500));
        insert.addBindValue(categoryIds.isEmpty() ? QVariant() : QVariant(categoryIds[i % categoryIds.size()]));
        if (!insert.exec())
            return false;
    }
    db.commit();
    db.close();
    return true;
}

}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption productsOption("products", "Products added to the shop.", "N", "10000");
    const QCommandLineOption pageOption("page-size", "Products per page.", "N", "500");
    parser.addOptions({productsOption, pageOption});
    parser.process(app);
    const int products = parser.value(productsOption).toInt();
    const int pageSize = parser.value(pageOption).toInt();

    QTemporaryDir dir;
    {
        QProcess seed;
        if (!startService(seed, dir.path(), pageSize, true)) {
            std::fprintf(stderr, "the service did not start\n");
            return 1;
        }
        seed.terminate();
        seed.waitForFinished(10000);
    }
    if (!addProducts(dir.filePath("kovra.sqlite"), products)) {
        std::fprintf(stderr, "could not add the products\n");
        return 1;
    }
    QProcess service;
    const quint16 port = startService(service, dir.path(), pageSize, false);
    if (!port)
        return 1;
    const QString base = QStringLiteral("http://127.0.0.1:%1/kovra/api/").arg(port);

    OrderApi api(base, std::make_shared<NoSecrets>());
    // True would ask for a new password; the demo owner has one of its own.
    QCoro::waitFor(api.login("owner@kovra.local", "kovra-demo"));

    Navigation navigation(nullptr);
    BusinessHome::Options options;
    options.navigation = &navigation;
    options.refreshPeriod = std::chrono::hours(1);
    BusinessHome home(&api, [] {}, options);
    home.selectSection(1);

    // The workspace's own first load: the object list, then every page into
    // an empty model, and the storefront made over it.
    QElapsedTimer clock;
    clock.start();
    double cpu = threadCpuMs();
    QCoro::waitFor(home.refresh());
    const double firstMs = clock.nsecsElapsed() / 1e6;
    const double firstCpu = threadCpuMs() - cpu;

    // The same again into the full model: what the automatic refresh and the
    // reload after every change do.
    clock.restart();
    cpu = threadCpuMs();
    QCoro::waitFor(home.loadObject());
    const double loadMs = clock.nsecsElapsed() / 1e6;
    const double loadCpu = threadCpuMs() - cpu;

    const int inModel = home.storefront() ? home.storefront()->model()->rowCount() : 0;

    // The same pages read again with the client's own headers (a fresh
    // connection per call), first to learn the offsets, then timed, then
    // parsed alone.
    QNetworkAccessManager network;
    auto fetch = [&](const QString &offset) {
        QNetworkRequest request(QUrl(base + "business/objects/" + home.selectedId() + "/products"
                                     + (offset.isEmpty() ? QString() : "?offset=" + offset)));
        request.setRawHeader("Authorization", "Bearer " + api.token().value_or(QString()).toUtf8());
        request.setRawHeader("Content-Type", "application/json; charset=utf-8");
        request.setRawHeader("Connection", "close");
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        QNetworkReply *reply = network.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const QByteArray body = reply->readAll();
        delete reply;
        return body;
    };
    QStringList offsets{QString()};
    for (;;) {
        const QJsonValue next = QJsonDocument::fromJson(fetch(offsets.last())).object().value("next_offset");
        if (next.isNull() || next.isUndefined() || offsets.size() > 100000)
            break;
        offsets.append(QString::number(next.toInteger()));
    }
    QList<QByteArray> pages;
    clock.restart();
    for (const QString &offset : offsets)
        pages.append(fetch(offset));
    const double fetchMs = clock.nsecsElapsed() / 1e6;
    qint64 bytes = 0;
    clock.restart();
    cpu = threadCpuMs();
    int parsed = 0;
    for (const QByteArray &page : pages) {
        bytes += page.size();
        parsed += int(QJsonDocument::fromJson(page).object().value("products").toArray().size());
    }
    const double parseMs = clock.nsecsElapsed() / 1e6;
    const double parseCpu = threadCpuMs() - cpu;

    // Filter and sort of the whole list.
    Storefront *store = home.storefront();
    std::vector<double> filterMs;
    const QStringList searches{"рис", "", "образец 12", "", "витрины партия 5", ""};
    const QStringList sorts{"name", "price_up", "price_down", "stock"};
    for (int round = 0; round < 3; ++round) {
        for (const QString &search : searches) {
            clock.restart();
            store->setSearchText(search);
            // The proxy maps lazily: asking for the rows completes the work.
            store->model()->rowCount();
            filterMs.push_back(clock.nsecsElapsed() / 1e6);
        }
        for (const QString &sort : sorts) {
            clock.restart();
            store->setFilters(round == 1, round == 2 ? std::optional<qint64>(10000) : std::nullopt, std::nullopt, sort);
            store->model()->rowCount();
            filterMs.push_back(clock.nsecsElapsed() / 1e6);
        }
    }
    store->resetFilters();

    // Frames while the grid scrolls.
    QQuickView view;
    view.engine()->addImportPath("qrc:/");
    view.setInitialProperties({{"products", QVariant::fromValue(store->model())}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 800);
    view.setSource(QUrl("qrc:/ScrollProbe.qml"));
    if (view.status() != QQuickView::Ready) {
        for (const auto &error : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        return 1;
    }
    view.show();
    auto *grid = view.rootObject()->property("grid").value<QQuickItem *>();
    view.grabWindow();
    std::vector<double> frames;
    for (int step = 0; step < 240; ++step) {
        grid->setProperty("contentY", grid->property("contentY").toReal() + 37);
        clock.restart();
        view.grabWindow();
        frames.push_back(clock.nsecsElapsed() / 1e6);
    }

    std::printf("catalogue bench: %d products added to the demo shop (page size %d), %d in the storefront model\n", products,
                pageSize, inModel);
    // What the client adds to the transport: the load minus the raw fetch of
    // its pages (the object list, categories, history and members are small
    // calls of their own and count on the client's side here), and the CPU
    // time of the main thread, which a busy machine disturbs less.
    auto ratio = [](double ms, double to) { return to > 0 ? ms / to : 0.0; };
    std::printf("  first load, empty model      %8.1f ms  ratio %.2f; minus the raw fetch %.1f ms, ratio %.2f;"
                " main thread CPU %.1f ms, ratio %.2f\n",
                firstMs, ratio(firstMs, parseMs), firstMs - fetchMs, ratio(firstMs - fetchMs, parseMs), firstCpu,
                ratio(firstCpu, parseCpu));
    std::printf("  reload into the full model   %8.1f ms  ratio %.2f; minus the raw fetch %.1f ms, ratio %.2f;"
                " main thread CPU %.1f ms, ratio %.2f\n",
                loadMs, ratio(loadMs, parseMs), loadMs - fetchMs, ratio(loadMs - fetchMs, parseMs), loadCpu,
                ratio(loadCpu, parseCpu));
    std::printf("  QJsonDocument alone          %8.1f ms  (CPU %.1f ms; %d pages, %.1f MiB, %d products)\n", parseMs,
                parseCpu, int(pages.size()), bytes / 1048576.0, parsed);
    std::printf("  the same pages fetched raw   %8.1f ms  (the service's and the network's share)\n", fetchMs);
    std::printf("  filter and sort, median      %8.2f ms  (max %.2f ms, %zu changes)\n", median(filterMs),
                *std::max_element(filterMs.begin(), filterMs.end()), filterMs.size());
    std::printf("  scrolling frame, median      %8.2f ms  (%zu frames)\n", median(frames), frames.size());
    std::printf("  peak RSS                     %8.1f MiB\n", peakKib() / 1024.0);
    service.terminate();
    service.waitForFinished(10000);
    return 0;
}
