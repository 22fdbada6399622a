import QtQuick
import QtQuick.Templates as T
import Kovra.Business
import Kovra.Theme

// "Найти": the query, its interpretation, object cards and the buyer's
// product grid. Every rule lives in the search state; this only shows it.
Flickable {
    id: section
    objectName: "market-section"
    required property MarketSearch search
    required property CompactChrome chrome
    property real topPadding: 60
    property real lastY: 0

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
        spacing: 12

        Column {
            width: parent.width
            spacing: 4
            topPadding: 8
            KovraHeading {
                width: parent.width
                text: "Общий поиск Kovra"
                font.pixelSize: 28
            }
            KovraText {
                width: parent.width
                muted: true
                text: "Объекты, услуги и товары. В поиске нет закупочных цен и внутреннего учёта."
            }
        }

        Row {
            id: queryRow
            width: parent.width
            spacing: 8
            KovraTextField {
                id: field
                objectName: "market-query"
                width: queryRow.width - findButton.width - codeButton.width - 2 * queryRow.spacing
                label: "Название, тег, описание или код"
                text: section.search.text
                onTextEdited: section.search.searchChanged(field.text)
                onAccepted: section.search.submit()
            }
            KovraButton {
                id: findButton
                y: 7
                text: "⌕  Найти"
                Accessible.name: "Найти"
                enabled: !section.search.searching
                onClicked: section.search.marketSearch()
            }
            KovraButton {
                id: codeButton
                y: 7
                primary: false
                text: "▥  Код / QR"
                Accessible.name: "Код / QR"
                enabled: section.search.canScan
                onClicked: section.search.scanCode()
            }
        }

        KovraText {
            width: parent.width
            muted: true
            font.pixelSize: 12
            text: "Поиск по каталогу: названия, формы слов и теги. ИИ-поиск временно недоступен."
        }

        Row {
            visible: section.search.searching
            spacing: 10
            KovraBusyIndicator {
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                running: section.search.searching
            }
            KovraText {
                anchors.verticalCenter: parent.verticalCenter
                muted: true
                font.pixelSize: 13
                text: "Ищем по каталогу…"
            }
        }

        KovraText {
            width: parent.width
            visible: text.length > 0
            font.pixelSize: 12
            color: KovraTheme.accent
            text: section.search.interpretation
        }

        KovraText {
            width: parent.width
            visible: section.search.empty
            topPadding: 24
            horizontalAlignment: Text.AlignHCenter
            muted: true
            text: "Введите запрос и нажмите «Найти»."
        }

        Flow {
            width: parent.width
            spacing: 12
            visible: section.search.objects.count > 0
            Repeater {
                model: section.search.objects
                delegate: ObjectVisual {
                    required property var record
                    required property int index
                    width: 310
                    height: 310
                    object: record
                    api: section.search.api
                    coverSource: record._cover_address || ""
                    logoSource: record._logo_address || ""
                    tappable: true
                    onTapped: section.search.openObject(index)
                }
            }
        }

        ProductCatalogGrid {
            id: grid
            width: parent.width
            height: contentHeight
            interactive: false
            visible: section.search.products.count > 0
            model: section.search.products
            delegate: Item {
                id: cell
                required property var record
                required property int index
                width: grid.cellWidth
                height: grid.cellHeight
                ProductCatalogCard {
                    width: grid.cellSide
                    height: grid.cellHeight - 8
                    product: cell.record
                    api: section.search.api
                    canAddToCart: cell.record._can_add === true
                    opensShop: cell.record._opens_shop === true
                    onOpen: section.search.openProduct(cell.index)
                    onOpenShop: section.search.openProduct(cell.index)
                    onAddToCart: section.search.addToCart(cell.index)
                }
            }
        }
    }
}
