import QtQuick
import QtQuick.Layouts
import Kovra.Theme

// Every themed control in its states, to check the look in one picture.
Rectangle {
    id: gallery
    width: 1280
    height: 800
    color: KovraTheme.background

    RowLayout {
        anchors.fill: parent
        anchors.margins: 28
        spacing: 28

        IndustrialSurface {
            Layout.preferredWidth: 380
            Layout.fillHeight: true
            padding: 22

            Column {
                width: parent.width
                spacing: 14
                Row {
                    spacing: 14
                    KovraBrand { size: 56 }
                    KovraHeading { text: "Тема Kovra"; font.pixelSize: 27; font.bold: true; anchors.verticalCenter: parent.verticalCenter }
                }
                KovraText { text: "Основной текст и подписи"; width: parent.width }
                KovraText { text: "Приглушённая подпись"; muted: true }
                KovraButton { text: "Основная кнопка"; width: parent.width }
                KovraButton { text: "Вторичная кнопка"; primary: false; width: parent.width }
                KovraButton { text: "Недоступна"; enabled: false; width: parent.width }
                Row {
                    spacing: 8
                    KovraTextButton { text: "Текстовая" }
                    KovraIconButton { glyph: "⟳"; toolTip: "Обновить" }
                    KovraIconButton { glyph: "✕"; toolTip: "Закрыть"; enabled: false }
                }
                KovraSegmentedButton {
                    value: "email"
                    segments: [{ text: "Email", value: "email" }, { text: "Телефон", value: "phone" }, { text: "Выкл.", value: "off", enabled: false }]
                }
                Row {
                    spacing: 10
                    KovraSwitch { text: "Включено"; checked: true }
                    KovraSwitch { text: "Выключено" }
                }
            }
        }

        IndustrialSurface {
            Layout.preferredWidth: 380
            Layout.fillHeight: true
            padding: 22

            Column {
                width: parent.width
                spacing: 14
                KovraTextField { width: parent.width; label: "Email или телефон"; text: "owner@kovra.local" }
                KovraTextField { width: parent.width; label: "Пароль"; password: true; text: "secret"; hint: "От 6 до 128 символов" }
                KovraTextField { width: parent.width; label: "С ошибкой"; text: "12,5,"; errorText: "Введите неотрицательное число, до 2 знаков после запятой." }
                KovraTextField { width: parent.width; label: "Недоступно"; enabled: false; text: "только чтение" }
                KovraComboBox { width: parent.width; label: "Единица"; model: ["шт.", "кг", "м", "л"] }
                KovraTextArea { width: parent.width; label: "Описание"; lines: 2; text: "Многострочное поле" }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 18

            Flow {
                Layout.fillWidth: true
                spacing: 8
                KovraChip { text: "Все" ; checked: true }
                KovraChip { text: "Продукты" }
                KovraChip { text: "Недоступно"; enabled: false }
            }
            KovraTabBar {
                Layout.fillWidth: true
                KovraTabButton { text: "Товары" }
                KovraTabButton { text: "История" }
                KovraTabButton { text: "Заказы" }
            }
            KovraProgressBar { Layout.fillWidth: true; value: 0.62 }
            Row {
                spacing: 16
                KovraBusyIndicator {}
                KovraText { text: "Загрузка…"; muted: true; anchors.verticalCenter: parent.verticalCenter }
            }
            KovraDivider { Layout.fillWidth: true }
            GlassSurface {
                Layout.fillWidth: true
                Layout.preferredHeight: 120
                radius: 14
                Column {
                    anchors.centerIn: parent
                    spacing: 6
                    KovraHeading { text: "Карточка на стекле"; font.pixelSize: 18 }
                    KovraText { text: "GlassSurface без отступов"; muted: true }
                }
            }
            IndustrialShape {
                Layout.preferredWidth: 300
                Layout.preferredHeight: 150
                radius: 14
                fill: KovraTheme.surface
                Column {
                    x: 22; y: 16; spacing: 10
                    KovraHeading { text: "Диалог"; font.pixelSize: 22 }
                    KovraText { text: "Поверхность диалога и меню"; muted: true }
                    Row {
                        spacing: 8
                        KovraButton { text: "Отмена"; primary: false }
                        KovraButton { text: "Сохранить" }
                    }
                }
            }
            IndustrialShape {
                Layout.preferredWidth: 220
                Layout.preferredHeight: 3 * 44 + 12
                radius: 14
                fill: KovraTheme.raised
                Column {
                    x: 6; y: 6; width: parent.width - 12
                    KovraMenuItem { text: "Приход"; width: parent.width; highlighted: true }
                    KovraMenuItem { text: "Расход"; width: parent.width }
                    KovraMenuItem { text: "Импорт Excel"; width: parent.width; enabled: false }
                }
            }
            KovraSnackBar { text: "Изменения сохранены" }
            Item { Layout.fillHeight: true }
        }
    }
}
