import QtQuick
import QtQuick.Templates as T
import Kovra.Orders
import Kovra.Theme

// "Заявка с ИИ": the description and its sample chips, the main button with
// the elapsed seconds, and the parameters the service read. From 920 wide a
// side column stands on the left and the two panels side by side; below
// that the result panel stands under the input panel.
Item {
    id: view
    required property OrderScreen screen
    property real topPadding: 60
    property real bottomPadding: 64
    readonly property bool wide: width >= 920
    readonly property real margin: wide ? 24 : 12
    // The vertical scrolling, for the chrome around the screen.
    signal scrolled(real y, real delta, bool overscroll)

    // A graphite panel with the theme's bevelled outline.
    component Panel: IndustrialSurface {
        radius: 14
        padding: 18
    }
    // A small rounded marker.
    component Pill: Rectangle {
        id: pill
        property alias text: label.text
        property string glyph
        property bool strong: false
        implicitWidth: pillRow.implicitWidth + 20
        implicitHeight: 26
        radius: 13
        color: strong ? KovraTheme.primaryContainer : KovraTheme.raised
        border.width: 0.7
        border.color: strong ? KovraTheme.accent : KovraTheme.outline
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 6
            Text {
                visible: pill.glyph.length > 0
                text: pill.glyph
                font.family: KovraTheme.bodyFont
                font.pixelSize: 12
                color: KovraTheme.accent
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: label
                font.family: KovraTheme.bodyFont
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: pill.strong ? KovraTheme.accent : KovraTheme.muted
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    // A shield drawn from two plates: the footer's promise.
    component Shield: Item {
        implicitWidth: 16
        implicitHeight: 18
        Rectangle { x: 1; width: 14; height: 9; radius: 2; color: KovraTheme.accent }
        Rectangle { x: 3; y: 3; width: 10; height: 10; rotation: 45; color: KovraTheme.accent }
    }

    Connections {
        target: view.screen
        function onFocusRequested() { description.forceActiveFocus() }
        function onFocusReleased() { description.focus = false; view.forceActiveFocus() }
    }

    // The side column of the wide layout.
    Rectangle {
        id: sidebar
        visible: view.wide
        width: view.wide ? 210 : 0
        height: parent.height
        color: KovraTheme.surface
        Rectangle {
            anchors.right: parent.right
            width: 0.8
            height: parent.height
            color: KovraTheme.divider
        }
        Column {
            x: 20
            y: view.topPadding + 8
            width: parent.width - 40
            spacing: 14
            KovraBrand { size: 112 }
            Pill { text: "Новая заявка"; glyph: "✦"; strong: true }
        }
        Column {
            x: 20
            width: parent.width - 40
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 24
            spacing: 4
            KovraText {
                width: parent.width
                text: "Работа находит мастера."
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            KovraText {
                width: parent.width
                muted: true
                text: "Бишкек · Первый прототип"
                font.pixelSize: 12
            }
        }
    }

    Flickable {
        id: scroller
        x: sidebar.width
        width: parent.width - sidebar.width
        height: parent.height
        contentWidth: width
        contentHeight: content.implicitHeight + view.topPadding + view.bottomPadding
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        T.ScrollBar.vertical: KovraScrollBar {}
        property real lastY: 0
        onContentYChanged: {
            view.scrolled(contentY, contentY - lastY, contentY < 0 || contentY > Math.max(0, contentHeight - height))
            lastY = contentY
        }

        Column {
            id: content
            width: Math.min(1120, scroller.width - 2 * view.margin)
            x: (scroller.width - width) / 2
            y: view.topPadding
            spacing: 18

            // 1. Overline, marker, title and the line under it.
            Column {
                width: parent.width
                spacing: 6
                topPadding: 8
                Item {
                    width: parent.width
                    height: draft.height
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "НОВАЯ ЗАЯВКА"
                        font.family: KovraTheme.bodyFont
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        font.letterSpacing: 1.6
                        color: KovraTheme.accent
                    }
                    Pill {
                        id: draft
                        anchors.right: parent.right
                        text: "Черновик"
                    }
                }
                KovraHeading {
                    width: parent.width
                    text: "Что нужно изготовить?"
                    font.pixelSize: view.wide ? 36 : 28
                    font.weight: Font.Bold
                }
                KovraText {
                    width: parent.width
                    muted: true
                    text: "Опишите работу своими словами. Kovra соберёт параметры\nи подскажет, что нужно уточнить."
                }
            }

            // 2 and 3. The input panel and the result panel.
            Grid {
                id: panels
                width: parent.width
                columns: view.wide ? 2 : 1
                columnSpacing: 18
                rowSpacing: 18
                readonly property real panelWidth: view.wide ? (width - columnSpacing) / 2 : width

                Panel {
                    id: inputPanel
                    width: panels.panelWidth
                    height: inputColumn.implicitHeight + 2 * padding
                    Column {
                        id: inputColumn
                        width: parent.width
                        spacing: 12

                        KovraHeading {
                            width: parent.width
                            text: "Расскажите о задаче"
                            font.pixelSize: 18
                        }

                        // The description: 4 to 7 lines, then it scrolls.
                        Item {
                            width: parent.width
                            height: box.height + counter.height + 4
                            IndustrialInputBorder {
                                id: box
                                width: parent.width
                                height: Math.max(4, Math.min(7, description.lineCount)) * 21 + 24
                                radius: 12
                                fill: KovraTheme.inputFill
                                opacity: description.enabled ? 1 : 0.6
                                outline: view.screen.overLimit ? KovraTheme.error
                                       : description.activeFocus ? KovraTheme.accent : KovraTheme.outline
                                outlineWidth: description.activeFocus ? 1.5 : 0.8
                                Flickable {
                                    id: descriptionScroll
                                    x: 14
                                    y: 12
                                    width: parent.width - 28
                                    height: parent.height - 24
                                    contentWidth: width
                                    contentHeight: description.implicitHeight
                                    clip: true
                                    boundsBehavior: Flickable.StopAtBounds
                                    // The hint, while the description is empty.
                                    Text {
                                        width: parent.width
                                        visible: description.length === 0 && description.preeditText.length === 0
                                        text: description.placeholderText
                                        font: description.font
                                        color: KovraTheme.hint
                                        wrapMode: Text.WordWrap
                                    }
                                    T.TextArea.flickable: T.TextArea {
                                        id: description
                                        objectName: "order-input"
                                        padding: 0
                                        wrapMode: TextEdit.Wrap
                                        enabled: !view.screen.running
                                        text: view.screen.text
                                        onTextChanged: if (text !== view.screen.text) view.screen.text = text
                                        placeholderText: "Например: нужны токарные работы\nв Бишкеке, 5 втулок из алюминия"
                                        placeholderTextColor: KovraTheme.hint
                                        font.family: KovraTheme.bodyFont
                                        font.pixelSize: 15
                                        color: KovraTheme.text
                                        selectionColor: KovraTheme.selected
                                        selectedTextColor: KovraTheme.text
                                        Accessible.name: "Описание заявки"
                                        Accessible.description: placeholderText
                                    }
                                }
                            }
                            Text {
                                id: counter
                                anchors.right: parent.right
                                anchors.rightMargin: 4
                                anchors.top: box.bottom
                                anchors.topMargin: 4
                                text: view.screen.counter
                                font.family: KovraTheme.bodyFont
                                font.pixelSize: 12
                                color: view.screen.overLimit ? KovraTheme.error : KovraTheme.hint
                            }
                        }

                        KovraText {
                            muted: true
                            font.pixelSize: 13
                            text: "Можно начать с примера"
                        }
                        Flow {
                            width: parent.width
                            spacing: 8
                            Repeater {
                                model: view.screen.exampleLabels
                                delegate: KovraChip {
                                    required property string modelData
                                    required property int index
                                    checkable: false
                                    text: modelData
                                    enabled: !view.screen.running
                                    onClicked: view.screen._example(index)
                                }
                            }
                        }

                        KovraButton {
                            id: extractButton
                            objectName: "extract-button"
                            width: parent.width
                            enabled: !view.screen.running
                            text: view.screen.buttonText
                            Accessible.name: view.screen.buttonText
                            onClicked: view.screen.extract()
                            contentItem: Item {
                                implicitWidth: 240
                                implicitHeight: 24
                                Row {
                                    anchors.centerIn: parent
                                    spacing: 8
                                    KovraBusyIndicator {
                                        width: 18
                                        height: 18
                                        anchors.verticalCenter: parent.verticalCenter
                                        running: view.screen.running
                                    }
                                    Text {
                                        visible: !view.screen.running
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: "✦"
                                        font.pixelSize: 15
                                        color: KovraTheme.primaryText
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: extractButton.text
                                        font.family: KovraTheme.bodyFont
                                        font.pixelSize: 14
                                        font.weight: Font.DemiBold
                                        color: extractButton.enabled ? KovraTheme.primaryText : KovraTheme.disabledText
                                    }
                                }
                            }
                        }

                        KovraText {
                            width: parent.width
                            visible: view.screen.running
                            muted: true
                            font.pixelSize: 12
                            text: "Ответ может занять до минуты, иногда дольше. Пожалуйста, дождитесь результата."
                        }

                        Rectangle {
                            objectName: "api-error"
                            width: parent.width
                            visible: view.screen.error.length > 0
                            height: errorRow.implicitHeight + 20
                            radius: 10
                            color: "#3a2323"
                            border.width: 0.8
                            border.color: KovraTheme.error
                            Accessible.role: Accessible.AlertMessage
                            Accessible.name: view.screen.error
                            Row {
                                id: errorRow
                                x: 12
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 10
                                Text {
                                    text: "⚠"
                                    font.pixelSize: 16
                                    color: KovraTheme.error
                                }
                                KovraText {
                                    width: parent.parent.width - 50
                                    text: view.screen.error
                                    color: KovraTheme.error
                                }
                            }
                        }
                    }
                }

                Panel {
                    id: resultPanel
                    width: panels.panelWidth
                    height: (view.screen.hasResult ? result.implicitHeight : waiting.implicitHeight) + 2 * padding
                    Item {
                        width: parent.width
                        implicitHeight: view.screen.hasResult ? result.implicitHeight : waiting.implicitHeight

                        // Without a result: what will appear here.
                        Column {
                            id: waiting
                            visible: !view.screen.hasResult
                            width: parent.width
                            spacing: 10
                            topPadding: 18
                            bottomPadding: 18
                            Rectangle {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 64
                                height: 64
                                radius: 32
                                color: KovraTheme.primaryContainer
                                border.width: 0.8
                                border.color: KovraTheme.outline
                                Text {
                                    anchors.centerIn: parent
                                    text: view.screen.running ? "◔" : "▤"
                                    font.pixelSize: 28
                                    color: KovraTheme.accent
                                }
                            }
                            KovraHeading {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                font.pixelSize: 18
                                text: view.screen.emptyTitle
                            }
                            KovraText {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                muted: true
                                font.pixelSize: 13
                                text: "Материал, размеры, количество и срок.\nНеизвестное останется незаполненным."
                            }
                        }

                        // The extraction.
                        Column {
                            id: result
                            objectName: "extraction-result"
                            visible: view.screen.hasResult
                            width: parent.width
                            spacing: 12

                            Item {
                                width: parent.width
                                height: Math.max(resultTitle.implicitHeight, marker.height)
                                KovraHeading {
                                    id: resultTitle
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "Проверьте заявку"
                                    font.pixelSize: 18
                                }
                                Pill {
                                    id: marker
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: view.screen.marker
                                    glyph: view.screen.ready ? "✓" : "?"
                                    strong: view.screen.ready
                                }
                            }
                            KovraText {
                                width: parent.width
                                visible: view.screen.offer
                                font.pixelSize: 13
                                color: KovraTheme.accent
                                text: "Текст описывает предложение услуг. Он не будет передан как заказ."
                            }

                            Column {
                                width: parent.width
                                Repeater {
                                    model: view.screen.parameters
                                    delegate: Item {
                                        id: parameter
                                        required property var modelData
                                        required property int index
                                        width: parent.width
                                        height: Math.max(valueText.implicitHeight, 22) + 14
                                        Rectangle {
                                            visible: parameter.index > 0
                                            width: parent.width
                                            height: 0.7
                                            color: KovraTheme.divider
                                        }
                                        KovraText {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: 120
                                            muted: true
                                            font.pixelSize: 13
                                            text: parameter.modelData.label
                                        }
                                        Text {
                                            id: valueText
                                            objectName: "value-" + parameter.modelData.key
                                            anchors.verticalCenter: parent.verticalCenter
                                            x: 128
                                            width: parent.width - 128
                                            wrapMode: Text.WordWrap
                                            text: parameter.modelData.value
                                            font.family: KovraTheme.bodyFont
                                            font.pixelSize: 14
                                            font.weight: parameter.modelData.known ? Font.DemiBold : Font.Light
                                            font.italic: !parameter.modelData.known
                                            color: parameter.modelData.known ? KovraTheme.text : KovraTheme.hint
                                        }
                                    }
                                }
                            }

                            Column {
                                width: parent.width
                                visible: view.screen.dimensions.length > 0
                                spacing: 2
                                KovraText { muted: true; font.pixelSize: 12; text: "Размеры" }
                                KovraText { width: parent.width; text: view.screen.dimensions }
                            }
                            Column {
                                width: parent.width
                                visible: view.screen.ranges.length > 0
                                spacing: 2
                                KovraText { muted: true; font.pixelSize: 12; text: "Диапазоны — требуется уточнение" }
                                KovraText { width: parent.width; text: view.screen.ranges }
                            }

                            Rectangle {
                                width: parent.width
                                visible: view.screen.questions.length > 0
                                height: questionColumn.implicitHeight + 24
                                radius: 10
                                color: Qt.rgba(0.8, 0.64, 0.36, 0.10)
                                border.width: 0.8
                                border.color: KovraTheme.accent
                                Column {
                                    id: questionColumn
                                    x: 12
                                    y: 12
                                    width: parent.width - 24
                                    spacing: 6
                                    KovraText {
                                        text: "Уточните перед подбором"
                                        font.weight: Font.DemiBold
                                        color: KovraTheme.accent
                                    }
                                    Repeater {
                                        model: view.screen.questions
                                        delegate: KovraText {
                                            required property string modelData
                                            width: questionColumn.width
                                            font.pixelSize: 13
                                            text: "•  " + modelData
                                        }
                                    }
                                }
                            }

                            KovraButton {
                                primary: false
                                text: "Уточнить текст и разобрать снова"
                                onClicked: view.screen.refine()
                            }
                        }
                    }
                }
            }

            // 4. The footer.
            Row {
                width: parent.width
                spacing: 10
                Shield { anchors.verticalCenter: parent.verticalCenter }
                KovraText {
                    width: parent.width - 26
                    anchors.verticalCenter: parent.verticalCenter
                    muted: true
                    font.pixelSize: 12
                    text: "Перед подбором исполнителя проверьте параметры. Заявка пока никому не отправляется."
                }
            }
        }
    }
}
