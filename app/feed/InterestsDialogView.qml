import QtQuick
import QtQuick.Templates as T
import Kovra.Feed
import Kovra.Theme

// "Что вам интересно?": the topics as chips and other interests as text. Only
// its two actions close it; a refusal of the service shows here, beside the
// choice it refused.
Item {
    id: view
    required property InterestsDialog viewState

    KovraDialog {
        id: dialog
        readonly property InterestsDialog state: view.viewState
        parent: T.Overlay.overlay
        title: "Что вам интересно?"
        width: 500 + leftPadding + rightPadding
        visible: true
        closePolicy: T.Popup.NoAutoClose

        contentItem: Flickable {
            id: body
            implicitHeight: Math.min(column.implicitHeight,
                                     Math.max(200, (T.Overlay.overlay ? T.Overlay.overlay.height : 800) - 220))
            contentHeight: column.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            T.ScrollBar.vertical: KovraScrollBar {}

            Column {
                id: column
                width: body.width
                spacing: 14
                KovraText {
                    width: column.width
                    text: "Интересы и подписки помогают выбрать публикации. Их можно изменить позже."
                }
                Flow {
                    width: column.width
                    spacing: 8
                    Repeater {
                        model: dialog.state.topics
                        delegate: KovraChip {
                            required property string modelData
                            text: modelData
                            checkable: false
                            checked: dialog.state.selection.includes(modelData)
                            enabled: !dialog.state.busy
                            Accessible.checkable: true
                            Accessible.checked: checked
                            onClicked: dialog.state.toggle(modelData)
                        }
                    }
                }
                KovraTextField {
                    id: other
                    objectName: "interests-other"
                    width: column.width
                    label: "Другие интересы через запятую"
                    text: dialog.state.otherText
                    enabled: !dialog.state.busy
                    errorText: dialog.state.error
                    onTextEdited: dialog.state.otherText = other.text
                    onAccepted: dialog.state.save()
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
                text: "Сохранить"
                enabled: !dialog.state.busy
                onClicked: dialog.state.save()
            }
            KovraTextButton {
                text: "Пока без интересов"
                enabled: !dialog.state.busy
                onClicked: dialog.state.skip()
            }
        }
    }
}
