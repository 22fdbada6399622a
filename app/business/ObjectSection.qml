import QtQuick
import QtQuick.Templates as T
import Kovra.Business
import Kovra.Theme

// "Мои объекты": the creation prompt without an object; otherwise the tabs of
// the selected object by kind and role and the current tab.
Item {
    id: root
    required property BusinessHome screen
    required property CompactChrome chrome
    property real topPadding: 60
    readonly property bool storefrontShown: screen.hasObject && !screen.showsTabChips && screen.storefront !== null

    // A shop's first tab: its storefront, whose grid scrolls the section.
    Loader {
        width: Math.min(1100, root.width - 24)
        height: root.height
        x: (root.width - width) / 2
        active: root.storefrontShown
        visible: active
        sourceComponent: StorefrontView {
            storefront: root.screen.storefront
            topPadding: root.topPadding
            trailing: storefrontMenu
            onScrolled: (y, delta, overscroll) => root.chrome.scrolled(y, delta, overscroll)
        }
    }

    // The shop menu at the end of the storefront's header.
    Component {
        id: storefrontMenu
        KovraIconButton {
            id: menuButton
            glyph: "⚙"
            toolTip: "Управление магазином"
            onClicked: menu.open()
            KovraMenu {
                id: menu
                y: menuButton.height
                x: menuButton.width - width
                Repeater {
                    model: root.screen.shopMenu
                    delegate: KovraMenuItem {
                        required property var modelData
                        text: modelData.text
                        enabled: !root.screen.busy
                        onTriggered: modelData.action !== undefined ? root.screen.shopMenuAction(modelData.action)
                                                                   : root.screen.selectShopTab(modelData.tab)
                    }
                }
            }
        }
    }

Flickable {
    id: section
    readonly property BusinessHome screen: root.screen
    readonly property CompactChrome chrome: root.chrome
    readonly property real topPadding: root.topPadding
    property real lastY: 0
    anchors.fill: parent
    visible: !root.storefrontShown

    contentWidth: width
    contentHeight: column.implicitHeight + topPadding + 64
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    T.ScrollBar.vertical: KovraScrollBar {}
    onContentYChanged: {
        const overscroll = contentY < 0 || contentY > Math.max(0, contentHeight - height)
        chrome.scrolled(contentY, contentY - lastY, overscroll)
        lastY = contentY
    }

    Column {
        id: column
        width: Math.min(1100, section.width - 24)
        x: (section.width - width) / 2
        y: section.topPadding
        spacing: 14

        // No object yet.
        Column {
            width: parent.width
            spacing: 14
            visible: section.screen.loaded && !section.screen.hasObject
            topPadding: 40
            KovraText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Создайте первый объект: магазин, мастерскую, завод, фабрику, склад или цех."
            }
            KovraButton {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "+  Создать объект"
                Accessible.name: "Создать объект"
                enabled: !section.screen.busy
                onClicked: section.screen.createObject()
            }
        }

        // A shop's first tab: its storefront, with the shop menu leading on.
        Row {
            width: parent.width
            visible: section.screen.hasObject && !section.screen.showsTabChips && !root.storefrontShown
            spacing: 8
            KovraHeading {
                width: parent.width - shopMenuButton.width - 8
                anchors.verticalCenter: parent.verticalCenter
                text: "Витрина"
            }
            KovraIconButton {
                id: shopMenuButton
                glyph: "⚙"
                toolTip: "Управление магазином"
                onClicked: shopMenu.open()
                KovraMenu {
                    id: shopMenu
                    y: shopMenuButton.height
                    x: shopMenuButton.width - width
                    Repeater {
                        model: section.screen.shopMenu
                        delegate: KovraMenuItem {
                            required property var modelData
                            text: modelData.text
                            onTriggered: modelData.action !== undefined ? section.screen.shopMenuAction(modelData.action)
                                                                       : section.screen.selectShopTab(modelData.tab)
                        }
                    }
                }
            }
        }

        Flow {
            width: parent.width
            spacing: 8
            visible: section.screen.showsTabChips
            Repeater {
                model: section.screen.tabs
                delegate: KovraChip {
                    required property string modelData
                    required property int index
                    text: modelData
                    checked: section.screen.tabIndex === index
                    enabled: !section.screen.busy
                    onClicked: section.screen.selectShopTab(index)
                }
            }
        }

        Loader {
            width: parent.width
            active: section.screen.hasObject && section.screen.showsTabChips
            sourceComponent: section.screen.currentTab === "Профиль" ? profileTab
                           : section.screen.currentTab === "Сотрудники" ? membersTab
                           : section.screen.currentTab === "Товары" ? catalogueTab
                           : section.screen.currentTab === "Категории" ? categoriesTab
                           : section.screen.currentTab === "История" ? historyTab
                           : section.screen.currentTab === "Заказы покупателей" ? incomingTab
                           : pendingTab
        }
    }

    Component {
        id: profileTab
        ProfileTab { screen: section.screen }
    }
    Component {
        id: membersTab
        MembersTab { screen: section.screen }
    }
    Component {
        id: catalogueTab
        CatalogueTab { screen: section.screen }
    }
    Component {
        id: categoriesTab
        CategoriesTab { screen: section.screen }
    }
    Component {
        id: historyTab
        HistoryTab { screen: section.screen }
    }
    Component {
        id: incomingTab
        IncomingTab { screen: section.screen }
    }
    // Tabs whose content lands later show their title only.
    Component {
        id: pendingTab
        KovraHeading { text: section.screen.currentTab }
    }
}
}
