import QtQuick
import QtQuick.Templates as T
import Kovra.Business
import Kovra.Feed
import Kovra.Orders
import Kovra.Theme

// The workspace: five sections side by side under the floating chrome. Only
// the current section shows; each is built when first shown and then kept,
// so it keeps its scroll position and state.
Item {
    id: view
    required property BusinessHome screen

    Rectangle {
        anchors.fill: parent
        color: KovraTheme.background
    }

    CompactChrome {
        id: chromeState
        section: view.screen.navigationIndex
    }

    CompactChromeView {
        id: chrome
        anchors.fill: parent
        chrome: chromeState

        // The banner, floating under the top bar, over the sections.
        Rectangle {
            id: banner
            z: 1
            visible: view.screen.error.length > 0
            width: Math.min(1100, view.width - 24)
            x: (view.width - width) / 2
            y: 60
            height: bannerRow.implicitHeight + 16
            radius: 12
            color: "#3a2323"
            border.color: KovraTheme.error
            border.width: 0.8
            Accessible.role: Accessible.AlertMessage
            Accessible.name: view.screen.error
            Row {
                id: bannerRow
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                KovraText {
                    width: banner.width - closeButton.width - 40
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.screen.error
                    color: KovraTheme.error
                }
                KovraTextButton {
                    id: closeButton
                    text: "Закрыть"
                    onClicked: view.screen.dismissError()
                }
            }
        }

        Item {
            id: sections
            anchors.fill: parent
            readonly property real topPadding: 60 + (banner.visible ? banner.height + 8 : 0)

            // Feed (the start section), objects, search, carts, order request.
            Repeater {
                model: ["Лента", "Мои объекты", "Найти", "Корзины", "Заявка с ИИ"]
                delegate: Loader {
                    id: section
                    required property string modelData
                    required property int index
                    readonly property bool current: view.screen.navigationIndex === index
                    property bool shownOnce: false
                    anchors.fill: parent
                    visible: current
                    active: current || shownOnce
                    onCurrentChanged: if (current) shownOnce = true
                    Component.onCompleted: if (current) shownOnce = true
                    sourceComponent: index === 0 ? feedSection
                                   : index === 1 ? objectSection
                                   : index === 2 ? searchSection
                                   : index === 3 ? cartSection : orderSection
                }
            }
            Component {
                id: feedSection
                FeedPageView {
                    page: view.screen.feed
                    topPadding: sections.topPadding
                    onScrolled: (y, delta, overscroll) => chromeState.scrolled(y, delta, overscroll)
                }
            }
            Component {
                id: cartSection
                CartSection {
                    screen: view.screen
                    chrome: chromeState
                    topPadding: sections.topPadding
                }
            }
            Component {
                id: searchSection
                MarketSearchSection {
                    search: view.screen.search
                    chrome: chromeState
                    topPadding: sections.topPadding
                }
            }
            Component {
                id: orderSection
                OrderScreenView {
                    screen: view.screen.orderScreen
                    topPadding: sections.topPadding
                    onScrolled: (y, delta, overscroll) => chromeState.scrolled(y, delta, overscroll)
                }
            }
            Component {
                id: objectSection
                ObjectSection {
                    screen: view.screen
                    chrome: chromeState
                    topPadding: sections.topPadding
                }
            }
        }

        topBar: Item {
          anchors.fill: parent
          // The progress line along the bottom edge of the top bar while busy.
          KovraProgressBar {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            height: 2
            visible: view.screen.busy
            indeterminate: true
          }
          Row {
            id: topBar
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 4
            spacing: 6

            KovraBrand {
                size: 32
                anchors.verticalCenter: parent.verticalCenter
            }
            T.ComboBox {
                id: selector
                width: topBar.width - 32 - cabinetButton.width - menuButton.width - 3 * topBar.spacing - 12
                height: 40
                anchors.verticalCenter: parent.verticalCenter
                model: view.screen.objectLabels
                currentIndex: view.screen.selectedIndex
                enabled: !view.screen.busy
                focusPolicy: Qt.StrongFocus
                Accessible.name: "Текущий объект"
                leftPadding: 10
                rightPadding: 28
                onActivated: (index) => view.screen.selectObject(index)
                contentItem: Row {
                    spacing: 8
                    ObjectLogo {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: selector.currentIndex >= 0
                        source: view.screen.objectLogos[selector.currentIndex] || ""
                        name: selector.displayText
                    }
                    Text {
                        width: parent.width - (selector.currentIndex >= 0 ? 36 : 0)
                        height: parent.height
                        text: selector.displayText
                        font.family: KovraTheme.bodyFont
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: selector.enabled ? KovraTheme.text : KovraTheme.disabledText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        verticalAlignment: Text.AlignVCenter
                    }
                }
                indicator: Text {
                    x: selector.width - width - 10
                    y: (selector.height - height) / 2
                    text: "▾"
                    color: selector.enabled ? KovraTheme.accent : KovraTheme.disabledText
                    font.pixelSize: 16
                }
                background: Rectangle {
                    radius: 10
                    color: selector.hovered ? Qt.rgba(0.8, 0.64, 0.36, 0.06) : "transparent"
                    border.width: selector.visualFocus ? 1.5 : 0
                    border.color: KovraTheme.accent
                }
                delegate: T.ItemDelegate {
                    id: option
                    required property string modelData
                    required property int index
                    width: ListView.view ? ListView.view.width : implicitWidth
                    implicitHeight: KovraTheme.controlHeight
                    highlighted: selector.highlightedIndex === index
                    leftPadding: 12
                    rightPadding: 12
                    contentItem: Row {
                        spacing: 8
                        ObjectLogo {
                            anchors.verticalCenter: parent.verticalCenter
                            source: view.screen.objectLogos[option.index] || ""
                            name: option.modelData
                        }
                        Text {
                            width: parent.width - 36
                            height: parent.height
                            text: option.modelData
                            font.family: KovraTheme.bodyFont
                            font.pixelSize: 14
                            color: KovraTheme.text
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                    background: Rectangle {
                        radius: 8
                        color: option.highlighted ? Qt.rgba(0.8, 0.64, 0.36, 0.14) : "transparent"
                    }
                }
                popup: T.Popup {
                    y: selector.height + 8
                    width: selector.width
                    implicitHeight: Math.min(contentItem.implicitHeight + 12, 360)
                    padding: 6
                    contentItem: ListView {
                        clip: true
                        implicitHeight: contentHeight
                        model: selector.delegateModel
                        currentIndex: selector.highlightedIndex
                    }
                    background: IndustrialShape {
                        radius: 14
                        fill: KovraTheme.raised
                        outline: KovraTheme.outline
                    }
                }
            }
            KovraIconButton {
                id: cabinetButton
                objectName: "open-cabinet"
                anchors.verticalCenter: parent.verticalCenter
                glyph: "◉"
                toolTip: "Личный кабинет"
                onClicked: view.screen.openCabinet()
            }
            KovraIconButton {
                id: menuButton
                anchors.verticalCenter: parent.verticalCenter
                glyph: "⋮"
                toolTip: "Меню Kovra"
                enabled: !view.screen.busy
                onClicked: mainMenu.open()
                KovraMenu {
                    id: mainMenu
                    y: menuButton.height
                    KovraMenuItem {
                        text: "Обновления приложения"
                        onTriggered: view.screen.openUpdates()
                    }
                    KovraMenuItem {
                        text: "Исполнители"
                        onTriggered: view.screen.openPerformers()
                    }
                    KovraMenuItem {
                        text: "Создать объект"
                        onTriggered: view.screen.createObject()
                    }
                    KovraMenuItem {
                        text: "Выйти"
                        onTriggered: view.screen.logout()
                    }
                }
            }
        }
        }

        // Short messages of the cart actions, above the navigation bar.
        KovraSnackBar {
            z: 2
            width: Math.min(560, view.width - 24)
            x: (view.width - width) / 2
            y: view.height - height - 84
            text: view.screen.carts.message
        }

        navigationBar: CompactNavigation {
            anchors.fill: parent
            current: view.screen.navigationIndex
            onSelected: (position) => view.screen.selectSection(position)
        }
    }
}
