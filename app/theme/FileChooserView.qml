import QtQuick
import QtQuick.Dialogs
import Kovra.Core

// The system's open-file dialog over the window; the chooser holds the
// filters and takes the answer.
Item {
    id: view
    required property FileChooser viewState
    // The dialog needs the window it belongs to; a view is made before it is
    // placed in one.
    readonly property var hostWindow: Window.window
    property bool opened: false

    function openOnce() {
        if (!opened && hostWindow) {
            opened = true
            dialog.parentWindow = hostWindow
            dialog.open()
        }
    }

    onHostWindowChanged: openOnce()
    Component.onCompleted: openOnce()

    FileDialog {
        id: dialog
        objectName: "fileDialog"
        title: "Выбор файла"
        fileMode: FileDialog.OpenFile
        currentFolder: view.viewState.startFolder
        nameFilters: view.viewState.nameFilters
        onAccepted: view.viewState.choose(dialog.selectedFile)
        onRejected: view.viewState.cancel()
    }
}
