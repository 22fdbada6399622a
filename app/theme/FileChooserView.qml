import QtQuick
import QtQuick.Dialogs
import Kovra.Core

// The system's open-file dialog over the window; the chooser holds the
// filters and takes the answer.
Item {
    id: view
    required property FileChooser viewState

    FileDialog {
        id: dialog
        title: "Выбор файла"
        fileMode: FileDialog.OpenFile
        nameFilters: view.viewState.nameFilters
        onAccepted: view.viewState.choose(dialog.selectedFile)
        onRejected: view.viewState.cancel()
    }

    Component.onCompleted: dialog.open()
}
