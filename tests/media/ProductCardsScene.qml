// Product cards in every state of their picture, for the screenshot.
import QtQuick
import Kovra.Business
import Kovra.Core
Rectangle {
    id: root
    required property OrderApi api
    color: "#080B0D"
    Row {
        x: 24; y: 24; spacing: 12
        Repeater {
            model: [
                { id: "p1", name: "Чайник эмалированный 2 л", sku: "CH-2", photo_url: "media/products/p1/a1.jpg", sale_cents: 125000, stock_milli: 7000, unit: "pcs", listed: true, active: true },
                { id: "p2", name: "Сахар", sku: "SG-1", sale_cents: 9000, stock_milli: 25000, unit: "kg", listed: true, active: true },
                { id: "p3", name: "Кружка", sku: "KR", photo_url: "media/products/p3/gone.jpg", sale_cents: 0, stock_milli: 0, unit: "pcs", listed: false, active: true },
                { id: "p4", name: "Поднос", sku: "PD", photo_url: "media/products/p4/a4.jpg", sale_cents: 40000, stock_milli: 2000, unit: "pcs", listed: true, active: true }
            ]
            delegate: ProductCatalogCard {
                required property var modelData
                width: 220
                height: 220 + 8 + 41 + 44
                product: modelData
                api: root.api
                ownerMode: true
            }
        }
    }
}
