import QtQuick
import Kovra.Theme
import Kovra.Updates

// "Обновления Kovra": everything it shows and does comes from the page state.
Rectangle {
    id: view
    required property UpdatePage viewState
    readonly property UpdatePage page: viewState
    color: KovraTheme.background
    focus: true
    Keys.onEscapePressed: page.close()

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
            onClicked: view.page.close()
        }
        KovraHeading {
            anchors.verticalCenter: parent.verticalCenter
            text: "Обновления Kovra"
            font.pixelSize: 21
        }
    }

    Flickable {
        anchors.top: header.bottom
        anchors.topMargin: 12
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: panel.height + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        IndustrialSurface {
            id: panel
            width: Math.min(640, view.width - 48)
            height: column.implicitHeight + 2 * padding
            x: (view.width - width) / 2
            radius: 14
            padding: 24

            Column {
                id: column
                width: parent.width
                spacing: 14

                KovraText { width: parent.width; text: view.page.installedLine }
                KovraSwitch {
                    width: parent.width
                    text: "Автоматически проверять версии"
                    checked: view.page.checksEnabled
                    onToggled: view.page.setChecksEnabled(checked)
                }
                KovraText {
                    width: parent.width
                    leftPadding: 58
                    text: "При открытии и возвращении в приложение. Установка — с вашим подтверждением."
                    muted: true
                    font.pixelSize: 13
                }
                KovraProgressBar {
                    width: parent.width
                    visible: view.page.checking
                    indeterminate: true
                }
                KovraText {
                    width: parent.width
                    visible: view.page.serviceError.length > 0
                    text: view.page.serviceError
                    color: KovraTheme.error
                }
                KovraButton {
                    primary: false
                    text: "Проверить версию"
                    enabled: !view.page.checking
                    onClicked: view.page.checkNow()
                }
                KovraDivider { width: parent.width }
                KovraHeading {
                    width: parent.width
                    visible: view.page.availableLine.length > 0
                    text: view.page.availableLine
                    font.pixelSize: 18
                    color: KovraTheme.accent
                }
                KovraText {
                    width: parent.width
                    visible: view.page.upToDate
                    text: "Установлена актуальная версия."
                }
                KovraText {
                    width: parent.width
                    visible: view.page.installerLine.length > 0
                    text: view.page.installerLine
                    muted: true
                }
                KovraButton {
                    visible: view.page.showsDownload
                    text: "Скачать обновление"
                    onClicked: view.page.download()
                }
                KovraProgressBar {
                    width: parent.width
                    visible: view.page.downloading
                    value: view.page.progress
                }
                KovraButton {
                    visible: view.page.downloading
                    primary: false
                    text: "Отменить скачивание"
                    onClicked: view.page.cancelDownload()
                }
                KovraButton {
                    visible: view.page.showsOpen
                    text: "Открыть скачанный установщик"
                    onClicked: view.page.install()
                }
                KovraText {
                    width: parent.width
                    visible: view.page.error.length > 0
                    text: view.page.error
                    color: KovraTheme.error
                }
            }
        }
    }
}
