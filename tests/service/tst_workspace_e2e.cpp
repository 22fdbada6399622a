// The workspace against the real local service: what a newcomer does on the
// first day, with pictures of each main state for a person to look at.

#include "service_process.h"
#include "workspace_session.h"

#include "business/business_home.h"
#include "business/object_dialog.h"
#include "core/edit_form.h"
#include "core/navigation.h"
#include "core/order_api.h"

#include "coro_wait.h"
#include "memory_secret_store.h"
#include "view_harness.h"

#include <QTest>

using namespace kovra;
using namespace kovra::servicetest;
using namespace kovra::test;
using namespace std::chrono_literals;

// Test class whose single ServiceProcess is started once in initTestCase and shared by every test;
// each test then signs in its own account through signIn and works only through that session.
class WorkspaceEndToEndTest : public QObject
{
    Q_OBJECT

    ServiceProcess service;

    using Signed = WorkspaceSession;

    // Signs in with fixed options: a one-hour refresh period, and a 50 ms name-check delay so the
    // dialog's canSave and nameTaken polls below settle well within the QTRY timeouts.
    Signed signIn(const QString &account)
    {
        BusinessHome::Options options;
        options.refreshPeriod = 1h;
        options.objectDialog.nameCheckDelay = 50ms;
        return signInToWorkspace(service.port(), account, options);
    }




private slots:
    void initTestCase()
    {
        // Each later test depends on the demo data this flag asks for (the accounts and the three
        // objects compared below); on failure the service's own message is printed.
        QVERIFY2(service.start({QStringLiteral("--demo")}), qPrintable(service.failure()));
    }

    void ownerSwitchesObjectsCreatesOneAndAssignsAMember()
    {
        Signed owner = signIn(QStringLiteral("owner@kovra.local"));
        QVERIFY(owner.home);
        // settled is true only once the home has loaded and is no longer busy; QTRY keeps polling
        // the event loop until then.
        QTRY_VERIFY(settled(owner));
        QVERIFY2(owner.home->error().isEmpty(), qPrintable(owner.home->error()));
        QVERIFY(owner.harness->showsText(QStringLiteral("Лента Kovra")));
        owner.home->selectSection(1);
        QCOMPARE(owner.home->objectLabels(),
                 QStringList({"Ковра Маркет · Магазин", "Склад Восток · Склад", "Мастерская Ала-Тоо · Мастерская"}));
        // The whole catalogue of the shop, over several pages.
        QVERIFY(owner.home->products()->count() > 50);
        picture(owner, QStringLiteral("workspace-owner-shop"));

        // waitVoid returns a falsy value when the selection finished without error, so the
        // negation asserts success.
        QVERIFY(!waitVoid(owner.home->runSelectObject(1)));
        QCOMPARE(owner.home->tabs(),
                 QStringList({"Профиль", "Товары", "Категории", "История", "Заказы покупателей", "Сотрудники"}));
        QVERIFY(owner.home->products()->count() > 0);
        owner.home->selectShopTab(0);
        // Either of the two profile texts passes this check.
        QTRY_VERIFY(owner.harness->showsText(QStringLiteral("Не указано"), true) || owner.harness->showsText(QStringLiteral("Услуги: Не указано")));
        picture(owner, QStringLiteral("workspace-owner-warehouse-profile"));

        QVERIFY(!waitVoid(owner.home->runSelectObject(2)));
        QCOMPARE(owner.home->tabs(), QStringList({"Профиль", "Сотрудники"}));
        // The third object gets only two tabs and no products, unlike the shop.
        QCOMPARE(owner.home->products()->count(), 0);
        picture(owner, QStringLiteral("workspace-owner-workshop"));

        // A new object through the dialog; the workspace selects it.
        owner.home->createObject();
        // Dialogs are pushed on the navigation stack, so topmost finds one only while it is the
        // top state; it is polled because the push is asynchronous.
        QTRY_VERIFY(topmost<ObjectDialog>());
        ObjectDialog *dialog = topmost<ObjectDialog>();
        dialog->setField(QStringLiteral("name"), QStringLiteral("Цех Ала-Арча"));
        dialog->setField(QStringLiteral("address"), QStringLiteral("г. Бишкек, ул. Ахунбаева, 9"));
        dialog->selectKind(5);
        // canSave turns on only after the delayed name check has run for the new name.
        QTRY_VERIFY(dialog->canSave());
        picture(owner, QStringLiteral("object-dialog-new"));
        dialog->save();
        QTRY_VERIFY(!topmost<ObjectDialog>());
        QTRY_VERIFY(settled(owner));
        QCOMPARE(owner.home->selectedName(), QStringLiteral("Цех Ала-Арча"));
        QCOMPARE(owner.home->section(), BusinessHome::Section::Objects);
        QCOMPARE(owner.home->currentTab(), QStringLiteral("Профиль"));

        // Editing it: a name taken elsewhere keeps saving off.
        owner.home->editObject();
        QTRY_VERIFY(topmost<ObjectDialog>());
        dialog = topmost<ObjectDialog>();
        // On editing, the object's own current name must not count as taken, so saving starts
        // enabled.
        QTRY_VERIFY(dialog->canSave()); // its own name, the object left out
        dialog->setField(QStringLiteral("name"), QStringLiteral("Ковра Маркет"));
        // Waits for the check to finish with the name reported taken; only then is the disabled
        // save meaningful.
        QTRY_VERIFY(dialog->nameTaken() && !dialog->checking());
        QVERIFY(!dialog->canSave());
        picture(owner, QStringLiteral("object-dialog-editing-taken"));
        dialog->cancel();
        QTRY_VERIFY(!topmost<ObjectDialog>());

        // Assigning a member to it.
        owner.home->selectShopTab(1);
        QCOMPARE(owner.home->currentTab(), QStringLiteral("Сотрудники"));
        owner.home->assignMember();
        QTRY_VERIFY(topmost<EditForm>());
        EditForm *form = topmost<EditForm>();
        // The leading space and capital letter are deliberate: the staff list compared below holds
        // the same account trimmed and in lower case.
        form->setText(0, QStringLiteral(" Cashier@kovra.local"));
        // Picks option 2 of the form's first choice field; the staff list below shows the assigned
        // member with the cashier role.
        form->select(0, 2);
        form->save();
        QTRY_VERIFY(!topmost<EditForm>());
        QTRY_VERIFY(settled(owner));
        QStringList staff;
        // Joins each member as "account:role" in the model's record order, which is why the owner
        // is expected first.
        for (const QVariantMap &member : owner.home->members()->records())
            staff << member.value("account").toString() + ":" + member.value("role").toString();
        QCOMPARE(staff, QStringList({"owner@kovra.local:owner", "cashier@kovra.local:cashier"}));
        QTRY_VERIFY(owner.harness->showsText(QStringLiteral("cashier@kovra.local")));
        picture(owner, QStringLiteral("workspace-members"));

        // An unregistered account: the form stays open with the service's word.
        owner.home->assignMember();
        QTRY_VERIFY(topmost<EditForm>());
        form = topmost<EditForm>();
        form->setText(0, QStringLiteral("nobody@kovra.local"));
        form->save();
        // The service's refusal is shown in the form, which stays open and keeps the typed
        // account.
        QTRY_COMPARE(form->error(), QStringLiteral("Сотрудник ещё не зарегистрирован в Kovra."));
        QCOMPARE(form->text(0), QStringLiteral("nobody@kovra.local"));
        form->cancel();
        QTRY_VERIFY(!topmost<EditForm>());

        // Back on the shop's profile.
        QVERIFY(!waitVoid(owner.home->runSelectObject(0)));
        owner.home->selectShopTab(1);
        QTRY_VERIFY(owner.harness->showsText(QStringLiteral("Владелец · непублично")));
        picture(owner, QStringLiteral("workspace-profile"));
    }

    void viewerSeesOnlyWhatAViewerMay()
    {
        Signed viewer = signIn(QStringLiteral("viewer@kovra.local"));
        QVERIFY(viewer.home);
        QTRY_VERIFY(settled(viewer));
        viewer.home->selectSection(1);
        // A viewer gets neither the staff tab nor the customer orders tab, and the profile below
        // omits the owner-only line.
        QVERIFY(!viewer.home->tabs().contains(QStringLiteral("Сотрудники")));
        QVERIFY(!viewer.home->tabs().contains(QStringLiteral("Заказы покупателей")));
        viewer.home->selectShopTab(1);
        QTRY_VERIFY(viewer.harness->showsText(QStringLiteral("Об объекте")));
        QVERIFY(!viewer.harness->showsText(QStringLiteral("Владелец · непублично")));
        QVERIFY(!viewer.harness->showsText(QStringLiteral("Сотрудники")));
        picture(viewer, QStringLiteral("workspace-viewer"));
    }

    void emptyAccountIsAskedToCreate()
    {
        Signed empty = signIn(QStringLiteral("empty@kovra.local"));
        QVERIFY(empty.home);
        QTRY_VERIFY(settled(empty));
        empty.home->selectSection(1);
        // An account without objects sees only the prompt to create its first one.
        QTRY_VERIFY(empty.harness->showsText(QStringLiteral("Создайте первый объект"), true));
        picture(empty, QStringLiteral("workspace-empty"));
    }
};

// QTEST_MAIN runs the private slots in declaration order, so initTestCase starts the service
// before any sign-in.
QTEST_MAIN(WorkspaceEndToEndTest)
#include "tst_workspace_e2e.moc"
