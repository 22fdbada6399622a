import QtQuick
import QtQuick.Templates as T
import Kovra.Core
import Kovra.Performers
import Kovra.Theme

// "Исполнители": everything it shows and does comes from the page state.
Rectangle {
    id: view
    required property PerformersPage viewState
    readonly property PerformersPage page: viewState
    color: KovraTheme.background
    focus: true
    Keys.onEscapePressed: page.requestClose()

    Row {
        id: header
        x: 12
        y: 8
        height: 52
        spacing: 8
        KovraIconButton {
            anchors.verticalCenter: parent.verticalCenter
            glyph: "←"
            toolTip: "Назад"
            onClicked: view.page.requestClose()
        }
        KovraHeading {
            anchors.verticalCenter: parent.verticalCenter
            text: "Исполнители"
            font.pixelSize: 21
        }
    }

    Flickable {
        id: scroller
        anchors.top: header.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        T.ScrollBar.vertical: KovraScrollBar {}

        Column {
            id: column
            width: Math.min(760, view.width - 48)
            x: (view.width - width) / 2
            spacing: 12

            IndustrialSurface {
                width: parent.width
                height: intro.implicitHeight + 2 * padding
                radius: 14
                padding: 20
                Column {
                    id: intro
                    width: parent.width
                    spacing: 10
                    KovraHeading {
                        width: parent.width
                        text: "Курьерская доставка · Бишкек"
                        font.pixelSize: 18
                    }
                    KovraText {
                        width: parent.width
                        muted: true
                        font.pixelSize: 13
                        text: "Предложения поступают в открытом приложении. Во время активной доставки Android использует уведомление GPS; iPhone требует разрешение геолокации «Всегда». После принудительного закрытия передача не гарантируется. Push не подключены."
                    }
                    KovraText {
                        width: parent.width
                        visible: view.page.error.length > 0
                        text: view.page.error
                        color: KovraTheme.error
                    }
                    KovraProgressBar {
                        width: parent.width
                        visible: view.page.busy
                        indeterminate: true
                    }
                    Row {
                        spacing: 10
                        KovraButton {
                            text: "Вызвать курьера"
                            enabled: !view.page.busy
                            onClicked: view.page.callCourier()
                        }
                        KovraButton {
                            text: view.page.profileButtonText
                            primary: false
                            enabled: !view.page.busy
                            onClicked: view.page.editProfile()
                        }
                    }
                }
            }

            IndustrialSurface {
                width: parent.width
                visible: view.page.hasProfile
                height: own.implicitHeight + 2 * padding
                radius: 14
                padding: 20
                Column {
                    id: own
                    width: parent.width
                    spacing: 8
                    KovraHeading {
                        width: parent.width
                        text: view.page.profileName
                        font.pixelSize: 17
                    }
                    KovraText {
                        width: parent.width
                        text: view.page.locationStatus
                    }
                    KovraButton {
                        text: "Разрешения GPS устройства"
                        primary: false
                        onClicked: view.page.openLocationSettings()
                    }
                    KovraSwitch {
                        visible: view.page.isCourier
                        text: "Принимаю заказы"
                        checked: view.page.working
                        enabled: !view.page.busy
                        // The switch shows the tracker's state, not the click.
                        onToggled: {
                            view.page.setWorking(checked)
                            checked = Qt.binding(() => view.page.working)
                        }
                    }
                    KovraText {
                        width: parent.width
                        visible: view.page.isCourier
                        leftPadding: 58
                        muted: true
                        font.pixelSize: 13
                        text: "Свежая геопозиция нужна для подбора. Вне активной доставки передача останавливается в фоне. При выходе из раздела GPS выключается."
                    }
                }
            }

            KovraHeading {
                visible: view.page.offers.count > 0
                text: "Предложения рядом"
                font.pixelSize: 17
            }
            Repeater {
                model: view.page.offers
                delegate: IndustrialSurface {
                    id: offerCard
                    required property string id
                    required property string _route
                    required property string _distance
                    width: column.width
                    height: offerColumn.implicitHeight + 2 * padding
                    radius: 12
                    padding: 16
                    Column {
                        id: offerColumn
                        width: parent.width
                        spacing: 8
                        KovraText { width: parent.width; text: offerCard._route; font.pixelSize: 16 }
                        KovraText { width: parent.width; text: offerCard._distance; muted: true }
                        Row {
                            spacing: 10
                            KovraButton {
                                text: "Отказаться"
                                primary: false
                                enabled: !view.page.busy
                                onClicked: view.page.decline(offerCard.id)
                            }
                            KovraButton {
                                text: "Принять"
                                enabled: !view.page.busy
                                onClicked: view.page.accept(offerCard.id)
                            }
                        }
                    }
                }
            }

            KovraHeading {
                text: "Мои заявки"
                font.pixelSize: 17
            }
            KovraText {
                visible: view.page.jobs.count === 0
                text: "Заявок пока нет"
                muted: true
            }
            Repeater {
                model: view.page.jobs
                delegate: T.ItemDelegate {
                    id: jobRow
                    required property int index
                    required property string _route
                    required property string _status
                    required property bool _created
                    width: column.width
                    implicitHeight: 48
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: _route + " · " + _status
                    onClicked: view.page.openJob(index)
                    Keys.onReturnPressed: view.page.openJob(index)
                    background: Rectangle {
                        radius: 10
                        color: jobRow.hovered ? KovraTheme.raised : KovraTheme.surface
                        border.width: jobRow.visualFocus ? 1.5 : 0.7
                        border.color: jobRow.visualFocus ? KovraTheme.accent : KovraTheme.outline
                    }
                    contentItem: Row {
                        spacing: 12
                        leftPadding: 14
                        KovraText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: jobRow._created ? "◉" : "➤"
                            color: KovraTheme.accent
                            font.pixelSize: 16
                        }
                        KovraText {
                            anchors.verticalCenter: parent.verticalCenter
                            width: column.width * 0.55
                            text: jobRow._route
                            elide: Text.ElideRight
                        }
                        KovraText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: jobRow._status
                            muted: true
                        }
                    }
                }
            }

            KovraHeading {
                text: "Каталог исполнителей"
                font.pixelSize: 17
            }
            KovraTextField {
                width: parent.width
                label: "Поиск исполнителей и услуг"
                text: view.page.query
                onTextEdited: view.page.query = text
            }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: view.page.filterChips
                    delegate: KovraChip {
                        required property var modelData
                        text: modelData.label
                        checked: modelData.selected
                        onClicked: view.page.chooseProfession(modelData.key)
                    }
                }
            }
            KovraText {
                visible: view.page.performers.count === 0
                text: "Пока нет опубликованных профилей"
                muted: true
            }
            Repeater {
                model: view.page.performers
                delegate: IndustrialSurface {
                    id: card
                    required property string name
                    required property string _details
                    width: column.width
                    height: cardColumn.implicitHeight + 2 * padding
                    radius: 12
                    padding: 16
                    Column {
                        id: cardColumn
                        width: parent.width
                        spacing: 4
                        KovraText { width: parent.width; text: card.name; font.pixelSize: 16 }
                        KovraText { width: parent.width; text: card._details; muted: true; font.pixelSize: 13 }
                    }
                }
            }
        }
    }

    KovraDialog {
        id: leaveDialog
        parent: T.Overlay.overlay
        title: "Остановить передачу GPS?"
        width: 440
        closePolicy: T.Popup.CloseOnEscape
        visible: view.page.leaveQuestion
        onRejected: view.page.stay()
        contentItem: KovraText {
            width: leaveDialog.availableWidth
            text: "При выходе из раздела рабочий режим выключится. Принятая доставка останется активной, но заказчик не увидит свежую точку. Чтобы продолжать передачу, оставайтесь в разделе."
        }
        footer: Row {
            spacing: 10
            layoutDirection: Qt.RightToLeft
            leftPadding: 22
            rightPadding: 22
            bottomPadding: 20
            topPadding: 8
            KovraButton {
                text: "Выйти и остановить"
                onClicked: view.page.leaveAndStop()
            }
            KovraButton {
                text: "Остаться"
                primary: false
                onClicked: view.page.stay()
            }
        }
    }
}
