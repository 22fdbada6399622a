import QtQuick
import QtQuick.Templates as T
import Kovra.Business
import Kovra.Theme

// A shop's storefront, in the workspace and on the shop's public page: the
// grid scrolls, with the header, search, chips, count line and selection
// panel above its first row. The filtering and sorting live in the
// storefront's model; the embedding screen may add a control at the end of
// the header row (the workspace's shop menu).
ProductCatalogGrid {
    id: grid
    required property Storefront storefront
    property Component trailing: null
    property real topPadding: 60
    signal scrolled(real y, real delta, bool overscroll)
    property real lastY: 0

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    T.ScrollBar.vertical: KovraScrollBar {}
    model: storefront.model
    onContentYChanged: {
        const y = contentY - originY
        scrolled(y, y - lastY, y < 0 || y > Math.max(0, contentHeight - height))
        lastY = y
    }

    header: Column {
        id: head
        width: grid.width
        spacing: 10
        topPadding: grid.topPadding

        // Logo, name and state, the basket, the selection mode, the shop
        // menu; the buttons stay clear of the scroll bar.
        Row {
            width: parent.width - 10
            spacing: 10
            Rectangle {
                width: 44
                height: 44
                radius: 10
                color: KovraTheme.surface
                Image {
                    id: logo
                    anchors.fill: parent
                    fillMode: Image.PreserveAspectFit
                    source: grid.storefront.logoUrl
                    asynchronous: true
                    visible: status === Image.Ready
                }
                Text {
                    anchors.centerIn: parent
                    visible: logo.status !== Image.Ready
                    text: "⌂"
                    color: KovraTheme.muted
                    font.pixelSize: 22
                }
            }
            Column {
                width: parent.width - 44 - buttons.width - 20
                anchors.verticalCenter: parent.verticalCenter
                KovraHeading {
                    width: parent.width
                    text: grid.storefront.shopName
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                KovraText {
                    muted: true
                    text: grid.storefront.shopLine
                }
            }
            Row {
                id: buttons
                spacing: 4
                anchors.verticalCenter: parent.verticalCenter
                KovraIconButton {
                    glyph: "⊞"
                    toolTip: grid.storefront.basketLabel
                    onClicked: grid.storefront.openBasket()
                    Rectangle {
                        visible: grid.storefront.basketCount > 0
                        x: parent.width - width - 2
                        y: 2
                        width: Math.max(18, badgeText.implicitWidth + 8)
                        height: 18
                        radius: 9
                        color: KovraTheme.accent
                        Text {
                            id: badgeText
                            anchors.centerIn: parent
                            text: grid.storefront.basketCount
                            color: "#101314"
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                        }
                    }
                }
                KovraIconButton {
                    visible: grid.storefront.canSelect
                    glyph: grid.storefront.selectionMode ? "✕" : "☑"
                    toolTip: grid.storefront.selectionMode ? "Завершить выбор" : "Выбрать товары"
                    enabled: !grid.storefront.publishing
                    onClicked: grid.storefront.toggleSelectionMode()
                }
                Loader {
                    anchors.verticalCenter: parent.verticalCenter
                    active: grid.trailing !== null
                    sourceComponent: grid.trailing
                }
            }
        }

        // Search and filters.
        Row {
            width: parent.width - 10
            spacing: 8
            KovraTextField {
                id: search
                width: parent.width - filterButton.width - 8
                label: "Поиск в этом магазине"
                text: grid.storefront.searchText
                onTextEdited: grid.storefront.searchText = text
                KovraIconButton {
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    visible: grid.storefront.searchText.length > 0
                    glyph: "✕"
                    toolTip: "Очистить поиск"
                    onClicked: grid.storefront.clearSearch()
                }
            }
            KovraIconButton {
                id: filterButton
                anchors.bottom: parent.bottom
                glyph: "⚲"
                toolTip: "Фильтры товаров"
                onClicked: grid.storefront.openFilters()
                Rectangle {
                    visible: grid.storefront.filtersActive
                    width: 8
                    height: 8
                    radius: 4
                    color: KovraTheme.accent
                    x: parent.width - 12
                    y: 6
                }
            }
        }

        // Top-level categories.
        Flickable {
            width: parent.width
            height: 36
            contentWidth: chips.implicitWidth
            flickableDirection: Flickable.HorizontalFlick
            clip: true
            Row {
                id: chips
                spacing: 6
                KovraChip {
                    text: "Все"
                    checked: grid.storefront.allSelected
                    onClicked: grid.storefront.selectCategory("")
                }
                Repeater {
                    model: grid.storefront.topChips
                    delegate: KovraChip {
                        required property var modelData
                        text: modelData.name
                        checked: modelData.selected
                        onClicked: grid.storefront.selectCategory(modelData.id)
                    }
                }
                KovraChip {
                    visible: grid.storefront.canCreateCategory
                    checkable: false
                    text: "+ Категория"
                    Accessible.name: "Создать или изменить категорию"
                    KovraToolTip { visible: parent.hovered; text: "Создать или изменить категорию" }
                    onClicked: categoryMenu.open()
                    KovraMenu {
                        id: categoryMenu
                        y: parent.height
                        KovraMenuItem {
                            text: "Создать категорию"
                            onTriggered: grid.storefront.createCategory()
                        }
                        KovraMenuItem {
                            text: "Управление категориями"
                            onTriggered: grid.storefront.manageCategories()
                        }
                    }
                }
            }
        }
        KovraTextButton {
            visible: grid.storefront.backLabel.length > 0
            text: "←  " + grid.storefront.backLabel
            Accessible.name: "Назад: " + grid.storefront.backLabel
            onClicked: grid.storefront.back()
        }
        Flickable {
            visible: grid.storefront.childChips.length > 0
            width: parent.width
            height: visible ? 36 : 0
            contentWidth: childRow.implicitWidth
            flickableDirection: Flickable.HorizontalFlick
            clip: true
            Row {
                id: childRow
                spacing: 6
                Repeater {
                    model: grid.storefront.childChips
                    delegate: KovraChip {
                        required property var modelData
                        checkable: false
                        text: modelData.name
                        onClicked: grid.storefront.selectCategory(modelData.id)
                    }
                }
            }
        }
        KovraText {
            muted: true
            text: grid.storefront.countLine
        }

        // Selection.
        Column {
            visible: grid.storefront.selectionMode
            width: parent.width
            spacing: 6
            KovraText { text: grid.storefront.selectionLine }
            Flow {
                width: parent.width
                spacing: 6
                KovraButton {
                    primary: false
                    text: grid.storefront.selectAllLabel
                    enabled: !grid.storefront.publishing
                    onClicked: grid.storefront.selectAllFiltered()
                }
                KovraButton {
                    primary: false
                    text: "Снять выбор"
                    enabled: !grid.storefront.publishing
                    onClicked: grid.storefront.clearSelection()
                }
                KovraButton {
                    text: "◍  Показать в каталоге"
                    Accessible.name: "Показать в каталоге"
                    enabled: !grid.storefront.publishing && grid.storefront.selectedCount > 0
                    onClicked: grid.storefront.publish(true)
                }
                KovraButton {
                    primary: false
                    text: "Скрыть из каталога"
                    enabled: !grid.storefront.publishing && grid.storefront.selectedCount > 0
                    onClicked: grid.storefront.publish(false)
                }
            }
            KovraProgressBar {
                visible: grid.storefront.publicationProgress
                width: parent.width
                height: 2
                indeterminate: true
            }
        }
        KovraText {
            visible: grid.storefront.message.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            color: grid.storefront.messageIsError ? KovraTheme.error : KovraTheme.success
            text: grid.storefront.message
        }

        // Nothing passes.
        Column {
            visible: grid.storefront.empty
            width: parent.width
            spacing: 8
            topPadding: 30
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "▦"
                color: KovraTheme.muted
                font.pixelSize: 36
            }
            KovraText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: grid.storefront.emptyText
            }
            KovraButton {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: grid.storefront.canReset
                primary: false
                text: "Сбросить условия"
                onClicked: grid.storefront.resetFilters()
            }
        }
        Item { width: 1; height: 4 }
    }

    delegate: Item {
        id: cell
        required property var record
        required property bool selected
        required property bool canAdd
        required property int index
        width: grid.cellWidth
        height: grid.cellHeight
        ProductCatalogCard {
            width: grid.cellSide
            height: grid.cellHeight - 8
            product: cell.record
            api: grid.storefront.api
            ownerMode: grid.storefront.manageMode
            canAddToCart: cell.canAdd
            onOpen: grid.storefront.selectionMode ? grid.storefront.toggle(cell.index) : grid.storefront.open(cell.index)
            onAddToCart: grid.storefront.addToBasket(cell.index)
        }
        T.CheckBox {
            visible: grid.storefront.selectionMode
            x: grid.cellSide - 40
            y: 6
            width: 34
            height: 34
            checked: cell.selected
            enabled: !grid.storefront.publishing
            Accessible.name: "Выбрать: " + (cell.record.name || "")
            onClicked: grid.storefront.toggle(cell.index)
            indicator: Rectangle {
                anchors.fill: parent
                radius: 8
                color: cell.selected ? KovraTheme.accent : Qt.rgba(0, 0, 0, 0.55)
                border.color: KovraTheme.accent
                Text {
                    anchors.centerIn: parent
                    visible: cell.selected
                    text: "✓"
                    font.pixelSize: 18
                    color: "#101314"
                }
            }
        }
    }
}
