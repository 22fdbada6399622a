import QtQuick
import QtQuick.Templates as T
import Kovra.Commerce
import Kovra.Theme

// "Настройки цен": the rates form, the preview of computed prices and the
// products to apply them to. Everything it shows and does is the page's.
Rectangle {
    id: view
    required property PricingPage viewState
    readonly property PricingPage page: viewState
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
            text: view.page.title
            font.pixelSize: 21
        }
    }

    ListView {
        id: list
        anchors.top: header.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: Math.min(760, view.width - 48)
        x: (view.width - width) / 2
        spacing: 4
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Beside the column rather than over the fields' right edge.
        T.ScrollBar.vertical: KovraScrollBar {
            parent: list.parent
            anchors.top: list.top
            anchors.bottom: list.bottom
            anchors.left: list.right
            anchors.leftMargin: 6
        }
        model: view.page.hasPreview ? view.page.rows : null

        header: Column {
            width: list.width
            spacing: 10
            bottomPadding: 10

            KovraText {
                width: parent.width
                muted: true
                text: view.page.shopName
            }
            KovraProgressBar {
                width: parent.width
                height: 3
                visible: view.page.busy
                indeterminate: true
            }
            KovraText {
                width: parent.width
                visible: view.page.notice.length > 0
                color: KovraTheme.success
                text: view.page.notice
            }
            KovraText {
                width: parent.width
                visible: view.page.error.length > 0
                color: KovraTheme.error
                text: view.page.error
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            KovraButton {
                primary: false
                visible: view.page.showsRetryPreview
                enabled: !view.page.busy
                text: "Повторить расчёт"
                onClicked: view.page.previewSaved()
            }
            KovraButton {
                visible: view.page.showsRetryLoad
                text: "Повторить"
                onClicked: view.page.retryLoad()
            }

            // Limited to the products the publication dialog sent.
            KovraText {
                width: parent.width
                visible: view.page.scoped
                text: view.page.scopeLine
            }
            KovraText {
                width: parent.width
                visible: view.page.showsSwitchedOff
                color: KovraTheme.error
                text: "Автоматический расчёт выключен. Включите его ниже и сохраните настройки; ставки не подставляются автоматически."
            }
            Row {
                visible: view.page.showsSummary
                spacing: 12
                KovraText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.page.summaryLine
                }
                KovraButton {
                    primary: false
                    text: "Ставки"
                    enabled: !view.page.busy
                    onClicked: view.page.editRates()
                }
            }

            // The rates.
            Column {
                width: parent.width
                visible: view.page.showsForm
                spacing: 10
                KovraText {
                    width: parent.width
                    muted: true
                    text: view.page.formulaLine
                }
                Column {
                    width: parent.width
                    KovraSwitch {
                        width: parent.width
                        text: "Разрешить автоматический расчёт"
                        checked: view.page.switchOn
                        enabled: !view.page.busy
                        onToggled: view.page.switchOn = checked
                    }
                    KovraText {
                        width: parent.width
                        leftPadding: 58
                        muted: true
                        font.pixelSize: 12
                        text: "Только для товаров с выбранным режимом «Авто»"
                    }
                }
                Row {
                    width: parent.width
                    spacing: 10
                    KovraTextField {
                        width: (parent.width - 20) / 3
                        label: "Наценка к закупочной цене, %"
                        hint: "Это наценка, не доля прибыли (маржа)."
                        text: view.page.markupText
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        enabled: !view.page.busy
                        onTextEdited: view.page.markupText = text
                    }
                    KovraTextField {
                        id: taxName
                        width: (parent.width - 20) / 3
                        label: "Название налога / надбавки"
                        text: view.page.taxNameText
                        maximumLength: 80
                        enabled: !view.page.busy
                        onTextEdited: view.page.taxNameText = text
                        Component.onCompleted: field.placeholderText = "Например: налог"
                    }
                    KovraTextField {
                        width: (parent.width - 20) / 3
                        label: "Налог сверх цены с наценкой, %"
                        text: view.page.taxText
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        enabled: !view.page.busy
                        onTextEdited: view.page.taxText = text
                    }
                }
                KovraText {
                    width: parent.width
                    muted: true
                    font.pixelSize: 13
                    text: "100 сом + 20% наценки + 5% налога = 126 сом. Округление до тыйына выполняется один раз в конце. Ставки вводите самостоятельно; приложение не определяет налоговые обязательства."
                }
                Flow {
                    width: parent.width
                    spacing: 10
                    KovraButton {
                        text: "Сохранить и показать рассчитанные цены"
                        enabled: view.page.canSaveAndPreview
                        onClicked: view.page.saveAndPreview()
                    }
                    KovraButton {
                        primary: false
                        text: "Сохранить настройки без переоценки"
                        enabled: !view.page.busy
                        onClicked: view.page.saveOnly()
                    }
                }
                KovraText {
                    width: parent.width
                    muted: true
                    font.pixelSize: 13
                    text: "Новые приходы пересчитывают только товары в режиме «Авто». Ручные цены и подтверждённые операции не переписываются. При отключении расчёта последняя продажная цена сохраняется."
                }
                KovraText {
                    width: parent.width
                    visible: view.page.dirty
                    color: KovraTheme.error
                    text: "Сначала сохраните изменения, затем откройте предпросмотр."
                }
                KovraButton {
                    primary: false
                    text: "Предпросмотр по сохранённым настройкам"
                    enabled: view.page.canPreview
                    onClicked: view.page.previewSaved()
                }
            }

            // The computed prices and the choice.
            Column {
                width: parent.width
                visible: view.page.hasPreview
                spacing: 10
                KovraHeading {
                    width: parent.width
                    font.pixelSize: 18
                    text: view.page.chosenLine
                }
                KovraText {
                    width: parent.width
                    muted: true
                    text: "Подтверждение ниже установит рассчитанную цену и режим «Авто» только выбранным товарам. Видимость в каталоге не меняется."
                }
                Flow {
                    width: parent.width
                    spacing: 8
                    KovraButton {
                        primary: false
                        text: view.page.chooseAllLabel
                        enabled: !view.page.busy
                        onClicked: view.page.chooseAll(false)
                    }
                    KovraButton {
                        primary: false
                        text: view.page.chooseUnpricedLabel
                        enabled: !view.page.busy
                        onClicked: view.page.chooseAll(true)
                    }
                    KovraButton {
                        primary: false
                        text: "Снять выбор"
                        enabled: !view.page.busy
                        onClicked: view.page.clearChoice()
                    }
                    KovraButton {
                        text: view.page.applyLabel
                        enabled: view.page.canApply
                        onClicked: view.page.confirmApply()
                    }
                }
            }
        }

        delegate: T.CheckDelegate {
            id: tick
            required property string productId
            required property string name
            required property string subtitle
            required property bool chosen
            width: list.width
            implicitHeight: Math.max(52, implicitContentHeight + topPadding + bottomPadding)
            padding: 10
            checked: chosen
            enabled: !view.page.busy
            Accessible.name: name
            onClicked: view.page.toggle(tick.productId)
            background: Rectangle {
                radius: 10
                color: tick.chosen ? KovraTheme.primaryContainer : KovraTheme.surface
                border.width: tick.visualFocus ? 1.5 : 0.8
                border.color: tick.visualFocus ? KovraTheme.accent : KovraTheme.outline
            }
            indicator: Rectangle {
                x: tick.leftPadding
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 24
                radius: 6
                color: tick.chosen ? KovraTheme.accent : "transparent"
                border.color: KovraTheme.accent
                opacity: tick.enabled ? 1 : 0.5
                Text {
                    anchors.centerIn: parent
                    visible: tick.chosen
                    text: "✓"
                    font.pixelSize: 16
                    color: KovraTheme.onAccent
                }
            }
            contentItem: Column {
                leftPadding: 36
                spacing: 2
                KovraText {
                    width: tick.availableWidth - 36
                    text: tick.name
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                KovraText {
                    width: tick.availableWidth - 36
                    text: tick.subtitle
                    muted: true
                    font.pixelSize: 13
                }
            }
        }
    }

    KovraDialog {
        id: manualDialog
        parent: T.Overlay.overlay
        title: "Заменить ручные цены?"
        width: 500
        focus: true
        closePolicy: T.Popup.CloseOnEscape
        visible: view.page.asksManual
        onRejected: view.page.keepManual()
        contentItem: Column {
            spacing: 8
            KovraText {
                width: manualDialog.availableWidth
                text: view.page.manualText
            }
            Repeater {
                model: view.page.manualLines
                delegate: KovraText {
                    required property string modelData
                    width: manualDialog.availableWidth
                    muted: true
                    text: modelData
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
                text: "Заменить выбранные ручные цены"
                onClicked: view.page.replaceManual()
            }
            KovraTextButton {
                text: "Не менять"
                onClicked: view.page.keepManual()
            }
        }
    }
}
