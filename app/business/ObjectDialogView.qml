import QtQuick
import QtQuick.Templates as T
import Kovra.Business
import Kovra.Media
import Kovra.Theme

// The object dialog: a tap outside does not close it; Escape is "Отмена".
Item {
    id: view
    required property ObjectDialog viewState

KovraDialog {
    id: dialog
    readonly property ObjectDialog state: view.viewState
    parent: T.Overlay.overlay
    title: state.title
    width: 540
    closePolicy: T.Popup.CloseOnEscape
    visible: true
    onRejected: state.cancel()

    contentItem: Flickable {
        id: scroller
        implicitHeight: Math.min(column.implicitHeight, (dialog.parent ? dialog.parent.height : 800) - 200)
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        T.ScrollBar.vertical: KovraScrollBar {}

        Column {
            id: column
            width: scroller.width - 8
            spacing: 10

            Row {
                spacing: 16
                visible: logoBox.shows || dialog.state.canLogo
                Rectangle {
                    id: logoBox
                    readonly property bool shows: dialog.state.hasChosenLogo || dialog.state.logoUrl.toString().length > 0
                    visible: shows
                    width: 130
                    height: 130
                    radius: 12
                    color: KovraTheme.raised
                    PictureItem {
                        anchors.fill: parent
                        anchors.margins: 4
                        visible: dialog.state.hasChosenLogo
                        image: dialog.state.chosenLogo
                        Accessible.role: Accessible.Graphic
                        Accessible.name: "Логотип"
                    }
                    Image {
                        id: currentLogo
                        anchors.fill: parent
                        anchors.margins: 4
                        visible: !dialog.state.hasChosenLogo && status === Image.Ready
                        source: dialog.state.hasChosenLogo ? "" : dialog.state.logoUrl
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                        Accessible.role: Accessible.Graphic
                        Accessible.name: "Логотип"
                    }
                    // A logo that cannot be loaded: the storefront icon in its place.
                    Text {
                        anchors.centerIn: parent
                        visible: !dialog.state.hasChosenLogo && currentLogo.status !== Image.Ready
                        text: "⌂"
                        color: KovraTheme.muted
                        font.pixelSize: 40
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    visible: dialog.state.canLogo
                    KovraButton {
                        primary: false
                        text: "▣  Установить логотип"
                        Accessible.name: "Установить логотип"
                        enabled: !dialog.state.saving
                        onClicked: dialog.state.chooseLogo()
                    }
                    KovraTextButton {
                        visible: dialog.state.canRemoveLogo
                        text: "Убрать логотип"
                        enabled: !dialog.state.saving
                        onClicked: dialog.state.removeLogo()
                    }
                }
            }
            KovraTextField {
                width: parent.width
                label: "Уникальное название объекта"
                hint: "Название единственное во всём Kovra"
                text: dialog.state.fields.name
                enabled: !dialog.state.saving
                focus: true
                onTextEdited: dialog.state.setField("name", text)
                onAccepted: dialog.state.save()
            }
            KovraText {
                visible: text.length > 0
                text: dialog.state.nameStatus
                color: dialog.state.checking ? KovraTheme.muted
                     : dialog.state.nameTaken ? KovraTheme.error : KovraTheme.success
            }
            KovraText {
                width: parent.width
                visible: text.length > 0
                text: dialog.state.matchesText
                font.pixelSize: 12
                muted: true
            }
            KovraComboBox {
                width: parent.width
                label: "Тип объекта"
                model: dialog.state.kindLabels
                currentIndex: dialog.state.kindIndex
                enabled: dialog.state.kindEditable
                onActivated: (index) => dialog.state.selectKind(index)
            }
            KovraTextArea {
                width: parent.width
                label: "Описание"
                lines: 3
                text: dialog.state.fields.description
                enabled: !dialog.state.saving
                onTextEdited: dialog.state.setField("description", text)
            }
            Repeater {
                model: [
                    { key: "address", label: "Адрес" },
                    { key: "contact", label: "Телефон / контакты" },
                    { key: "owner_last_name", label: "Фамилия владельца · непублично" },
                    { key: "owner_first_name", label: "Имя владельца · непублично" },
                    { key: "owner_patronymic", label: "Отчество · необязательно, непублично" },
                    { key: "services", label: "Услуги" },
                    { key: "tags", label: "Поисковые теги" }
                ]
                delegate: KovraTextField {
                    required property var modelData
                    width: column.width
                    label: modelData.label
                    text: dialog.state.fields[modelData.key]
                    enabled: !dialog.state.saving
                    onTextEdited: dialog.state.setField(modelData.key, text)
                }
            }
            KovraSwitch {
                text: "Принимает новые заказы / доступен"
                checked: dialog.state.available
                enabled: !dialog.state.saving
                onToggled: dialog.state.available = checked
            }
            KovraText {
                width: parent.width
                muted: true
                font.pixelSize: 12
                text: "Название, описание и контакты видны в общем поиске. Закупочные цены и учёт доступны только уполномоченным."
            }
            KovraText {
                width: parent.width
                visible: dialog.state.error.length > 0
                text: dialog.state.error
                color: KovraTheme.error
            }
        }
    }

    footer: Row {
        spacing: 10
        layoutDirection: Qt.RightToLeft
        leftPadding: 22
        rightPadding: 22
        bottomPadding: 20
        topPadding: 8
        KovraButton {
            text: dialog.state.saveLabel
            enabled: dialog.state.canSave
            onClicked: dialog.state.save()
        }
        KovraButton {
            text: "Отмена"
            primary: false
            enabled: !dialog.state.saving
            onClicked: dialog.state.cancel()
        }
    }
}
}
