#pragma once

// One account signed in to the workspace window against the real local
// service, for the end-to-end walks through the client's screens.

#include "business/business_home.h"
#include "core/navigation.h"
#include "core/order_api.h"

#include "coro_wait.h"
#include "memory_secret_store.h"
#include "view_harness.h"

#include <QTest>

#include <memory>

namespace kovra::test {

struct WorkspaceSession
{
    std::unique_ptr<OrderApi> api;
    std::unique_ptr<BusinessHome> home;
    std::unique_ptr<ViewHarness> harness;
};

// Signs in with the demo password and opens the workspace window; without a
// home when the sign-in failed.
inline WorkspaceSession signInToWorkspace(quint16 port, const QString &account, const BusinessHome::Options &options)
{
    WorkspaceSession s;
    s.api = std::make_unique<OrderApi>(QStringLiteral("http://127.0.0.1:%1/kovra/api/").arg(port),
                                       std::make_shared<MemorySecretStore>());
    const auto login = wait(s.api->login(account, QStringLiteral("kovra-demo")));
    if (!login.value)
        return s;
    s.home = std::make_unique<BusinessHome>(s.api.get(), [] {}, options);
    s.harness = std::make_unique<ViewHarness>();
    if (!s.harness->load(QUrl(QStringLiteral("qrc:/WorkspaceWindow.qml")),
                         {{QStringLiteral("home"), QVariant::fromValue(s.home.get())}}))
        qWarning("%s", qPrintable(s.harness->errors()));
    s.home->start();
    return s;
}

inline bool settled(const WorkspaceSession &s) { return s.home && s.home->loaded() && !s.home->isBusy(); }

inline void picture(WorkspaceSession &s, const QString &name) { QVERIFY(ViewHarness::save(s.harness->grab(), name)); }

// The view-state on top of the navigation stack, when it is a T.
template<typename T>
T *topmost()
{
    Navigation *navigation = Navigation::instance();
    if (navigation->depth() == 0)
        return nullptr;
    return qobject_cast<T *>(
        navigation->data(navigation->index(navigation->depth() - 1), Navigation::StateRole).value<QObject *>());
}

} // namespace kovra::test
