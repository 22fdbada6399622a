import QtQuick
import QtQuick.Templates as T
import Kovra.Account
import Kovra.Theme

// The sign-in screen: the restore view, the workspace once signed in, or the
// form. Everything it shows comes from the screen's state.
Item {
    id: view
    required property AuthScreen screen
    // What shows in the screen's place once a session exists (the root's workspace).
    property Component workspace: null

    Rectangle {
        anchors.fill: parent
        color: KovraTheme.background
    }

    // 1. Restoring the saved session, or why that failed.
    Column {
        anchors.centerIn: parent
        width: Math.min(460, parent.width - 48)
        spacing: 18
        visible: view.screen.shownView === "restore"

        KovraBrand { size: 112; anchors.horizontalCenter: parent.horizontalCenter }
        KovraBusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: view.screen.restoring
        }
        KovraText {
            width: parent.width
            visible: view.screen.restoring
            text: "Проверяем сохранённый вход…"
            muted: true
            horizontalAlignment: Text.AlignHCenter
        }
        KovraText {
            width: parent.width
            visible: !view.screen.restoring
            text: view.screen.restoreError
            horizontalAlignment: Text.AlignHCenter
        }
        KovraButton {
            width: parent.width
            visible: !view.screen.restoring
            text: "Повторить"
            onClicked: view.screen.retryRestore()
        }
        KovraButton {
            width: parent.width
            visible: !view.screen.restoring
            primary: false
            text: "Выйти и войти другим аккаунтом"
            onClicked: view.screen.signOutAndSwitch()
        }
    }

    // 2. The workspace in the screen's place.
    Loader {
        anchors.fill: parent
        active: view.screen.shownView === "workspace"
        sourceComponent: view.workspace
    }

    // 3. The form.
    Flickable {
        id: scroller
        anchors.fill: parent
        visible: view.screen.shownView === "form"
        contentWidth: width
        contentHeight: Math.max(panel.height + 64, height)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        T.ScrollBar.vertical: KovraScrollBar {}

        IndustrialSurface {
            id: panel
            width: Math.min(460, scroller.width - 32)
            height: form.implicitHeight + 2 * padding
            x: (scroller.width - width) / 2
            y: Math.max(32, (scroller.height - height) / 2)
            radius: 14
            padding: 28

            Column {
                id: form
                width: parent.width
                spacing: 14

                KovraBrand { size: 112; anchors.horizontalCenter: parent.horizontalCenter }
                KovraHeading {
                    width: parent.width
                    text: view.screen.heading
                    font.pixelSize: 27
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                }
                KovraText {
                    width: parent.width
                    text: view.screen.subtitle
                    muted: true
                    horizontalAlignment: Text.AlignHCenter
                }
                KovraSegmentedButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: view.screen.showsChannel
                    segments: view.screen.channels
                    value: view.screen.channel
                    onActivated: (value) => view.screen.selectChannel(value)
                }
                KovraTextField {
                    id: accountField
                    objectName: "auth-account"
                    width: parent.width
                    visible: view.screen.showsAccount
                    enabled: !view.screen.busy
                    label: view.screen.accountLabel
                    text: view.screen.account
                    focus: visible
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    onTextEdited: view.screen.account = text
                    onAccepted: if (passwordRepeater.count > 0) passwordRepeater.itemAt(0).forceActiveFocus()
                }
                // One delegate per identity: a new mode brings a fresh field.
                Repeater {
                    id: passwordRepeater
                    model: [view.screen.passwordFieldName]
                    delegate: KovraTextField {
                        required property string modelData
                        objectName: modelData
                        visible: view.screen.showsPassword
                        width: form.width
                        enabled: !view.screen.busy
                        label: view.screen.passwordLabel
                        hint: view.screen.passwordHint
                        password: true
                        text: view.screen.password
                        focus: view.screen.showsPassword && !view.screen.showsAccount
                        onTextEdited: view.screen.password = text
                        onAccepted: if (!view.screen.busy) view.screen.submit()
                    }
                }
                KovraTextField {
                    id: codeField
                    objectName: "auth-code"
                    width: parent.width
                    visible: view.screen.showsCode
                    enabled: !view.screen.busy
                    label: "Код подтверждения"
                    text: view.screen.code
                    maximumLength: 6
                    inputMethodHints: Qt.ImhDigitsOnly
                    focus: visible
                    onTextEdited: view.screen.code = text
                    onAccepted: if (!view.screen.busy) view.screen.submit()
                }
                KovraText {
                    width: parent.width
                    visible: view.screen.error.length > 0
                    text: view.screen.error
                    color: KovraTheme.error
                }
                KovraButton {
                    width: parent.width
                    text: view.screen.mainButtonText
                    enabled: !view.screen.busy
                    onClicked: view.screen.submit()
                }
                KovraTextButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: view.screen.showsCreateAccount
                    enabled: view.screen.canCreateAccount
                    text: "Создать аккаунт"
                    onClicked: view.screen.createAccount()
                }
                KovraTextButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: view.screen.showsBackToLogin
                    enabled: !view.screen.busy
                    text: "Вернуться ко входу"
                    onClicked: view.screen.backToLogin()
                }
                KovraText {
                    width: parent.width
                    visible: view.screen.showsNote
                    text: "Самостоятельная регистрация ещё не подключена. Доступ к прототипу выдаёт владелец. Коды по SMS не отправляются."
                    muted: true
                    font.pixelSize: 13
                    horizontalAlignment: Text.AlignHCenter
                }
                KovraText {
                    width: parent.width
                    text: "Вход безопасно сохраняется на этом устройстве. На чужом устройстве нажмите «Выйти» после работы."
                    color: KovraTheme.hint
                    font.pixelSize: 12
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }
    }
}
