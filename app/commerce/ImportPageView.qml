import QtQuick
import QtQuick.Templates as T
import Kovra.Commerce
import Kovra.Theme

// "Импорт товаров Excel": the header with the mode, the file and the import's
// actions, then one card per preview row. Everything shown and done comes
// from the page's state.
Rectangle {
    id: view
    required property ImportPage viewState
    readonly property ImportPage page: viewState
    readonly property var header: page.header
    color: KovraTheme.background
    focus: true
    Keys.onEscapePressed: page.requestClose()

    Row {
        id: bar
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
            text: "Импорт товаров Excel"
            font.pixelSize: 21
        }
    }

    ListView {
        id: list
        objectName: "importRows"
        anchors.top: bar.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: Math.min(1016, view.width - 32)
        x: (view.width - width) / 2
        spacing: 12
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        T.ScrollBar.vertical: KovraScrollBar {}
        model: view.page.rows

        header: Column {
            // Room for the scroll bar on the right.
            width: list.width - 16
            spacing: 10
            bottomPadding: 12

            KovraHeading {
                text: "Импорт Excel"
                font.pixelSize: 19
            }
            KovraText {
                width: parent.width
                muted: true
                text: view.header.objectLine
            }
            KovraComboBox {
                width: Math.min(460, parent.width)
                label: "Что сделать с данными"
                model: view.header.modeLabels
                currentIndex: view.header.modeIndex
                enabled: view.header.modesEnabled
                onActivated: (index) => view.page.selectMode(index)
            }
            KovraText {
                width: parent.width
                muted: true
                text: "Количество в файле — для одной операции, не абсолютный остаток. Сначала проверка, затем ваше подтверждение. Пустые поля не стирают данные."
            }
            Flow {
                width: parent.width
                spacing: 8
                KovraButton {
                    primary: false
                    text: "Скачать шаблон .xlsx"
                    onClicked: view.page.downloadTemplate()
                }
                KovraButton {
                    text: "Загрузить файл"
                    enabled: view.header.uploadEnabled
                    onClicked: view.page.upload()
                }
            }
            KovraText {
                width: parent.width
                visible: text.length > 0
                text: view.header.fileLine
            }
            KovraProgressBar {
                width: parent.width
                visible: view.page.busy
                indeterminate: true
            }
            KovraText {
                width: parent.width
                visible: view.page.error.length > 0
                color: KovraTheme.error
                text: view.page.error
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            // The preview's summary and actions.
            Column {
                width: parent.width
                visible: view.header.hasPreview
                spacing: 10
                KovraText {
                    width: parent.width
                    text: view.header.summary !== undefined ? view.header.summary : ""
                    font.weight: Font.DemiBold
                }
                Flow {
                    width: parent.width
                    spacing: 8
                    KovraButton {
                        primary: false
                        text: "Совпадения: пропустить"
                        enabled: !view.page.busy
                        onClicked: view.page.bulk("skip")
                    }
                    KovraButton {
                        visible: view.header.showsUseBulk
                        primary: false
                        text: "Совпадения: использовать"
                        enabled: !view.page.busy
                        onClicked: view.page.bulk("use")
                    }
                    KovraButton {
                        visible: view.header.showsFieldsBulk
                        primary: false
                        text: "Совпадения: выбрать поля"
                        enabled: !view.page.busy
                        onClicked: view.page.bulk("update")
                    }
                }
                Flow {
                    width: parent.width
                    spacing: 8
                    KovraButton {
                        primary: false
                        text: "Проверить выбранные действия"
                        enabled: !view.page.busy
                        onClicked: view.page.check()
                    }
                    KovraButton {
                        text: "Подтвердить весь импорт"
                        enabled: view.header.canConfirm
                        onClicked: view.page.confirm()
                    }
                    KovraButton {
                        primary: false
                        text: "Повторить предпросмотр"
                        enabled: !view.page.busy
                        onClicked: view.page.reupload()
                    }
                }
                KovraText {
                    width: parent.width
                    visible: text.length > 0
                    color: KovraTheme.accent
                    text: view.header.changedLine
                }
            }

            // The applied import.
            Column {
                width: parent.width
                visible: view.header.hasResult
                spacing: 10
                KovraButton {
                    text: "Начать новый импорт"
                    enabled: !view.page.busy
                    onClicked: view.page.startOver()
                }
                GlassSurface {
                    width: parent.width
                    height: resultBody.implicitHeight + 28
                    Column {
                        id: resultBody
                        x: 16
                        y: 14
                        width: parent.width - 32
                        spacing: 4
                        KovraText {
                            text: "Импорт проведён"
                            font.weight: Font.Bold
                            font.pixelSize: 16
                        }
                        Repeater {
                            model: view.header.resultLines !== undefined ? view.header.resultLines : []
                            delegate: KovraText {
                                required property string modelData
                                text: modelData
                            }
                        }
                        KovraText {
                            width: parent.width
                            muted: true
                            text: view.header.resultNote !== undefined ? view.header.resultNote : ""
                        }
                    }
                }
            }
        }

        delegate: ImportRowCard {
            width: list.width - 16
            page: view.page
        }
    }
}
