import QtQuick
import QtQuick.Controls
import Velunaris.Shell
import Velunaris.Experience

// "Mettre à jour Velunaris": the offered version and its notes; answers
// true for "Continuer", false for "Plus tard".
Item {
    id: root
    required property DialogRequest request
    required property string text

    UpdateDialogState {
        id: confirmation
        request: root.request
        text: root.text
        onCloseRequested: dialog.close()
    }

    SheetDialog {
        id: dialog
        objectName: "updateDialog"
        heading: "Mettre à jour Velunaris"
        width: Math.min(460, parent ? parent.width - 32 : 460)
        onClosed: confirmation.reject()

        contentItem: Text {
            objectName: "updateText"
            text: confirmation.text
            color: Theme.text
            font.pixelSize: 15
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            Keys.onBackPressed: confirmation.reject()
        }

        footer: Item {
            implicitHeight: actions.implicitHeight + 24
            Keys.onBackPressed: confirmation.reject()
            Row {
                id: actions
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.top: parent.top
                spacing: 8
                DialogTextButton {
                    objectName: "updateLater"
                    text: "Plus tard"
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: confirmation.reject()
                }
                FilledButton {
                    objectName: "updateContinue"
                    text: "Continuer"
                    focus: true
                    focusPolicy: Qt.StrongFocus
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: confirmation.accept()
                }
            }
        }
    }
}
