import QtQuick
import QtQuick.Controls
import Velunaris.Shell
import Velunaris.Detail

// A person of the cast: the name as title, the role, and "Fermer", which
// has the focus. Every way out dismisses it.
Item {
    id: root
    required property DialogRequest request
    required property string name
    required property string role

    Dialog {
        id: dialog
        objectName: "personDialog"
        // For screen readers: the header below draws it.
        title: root.name
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(Math.max(implicitWidth, 320), parent.width - 48)
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        font.capitalization: Font.MixedCase
        padding: 24
        topPadding: 8
        onClosed: root.request.dismiss()
        onOpened: closeButton.forceActiveFocus()
        Component.onCompleted: open()

        background: Rectangle {
            color: Theme.surface
            radius: 16
            border.width: 1
            border.color: Theme.divider
        }
        Overlay.modal: Rectangle {
            color: "#99000000"
        }

        header: Text {
            objectName: "personDialogName"
            text: root.name
            color: Theme.text
            font.pixelSize: 22
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            leftPadding: 24
            rightPadding: 24
            topPadding: 22
            bottomPadding: 8
        }

        contentItem: Text {
            objectName: "personDialogRole"
            text: root.role
            color: Theme.muted
            font.pixelSize: 15
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }

        footer: Item {
            implicitHeight: closeButton.implicitHeight + 24
            implicitWidth: closeButton.implicitWidth + 48
            DialogTextButton {
                id: closeButton
                objectName: "personDialogClose"
                text: "Fermer"
                anchors.right: parent.right
                anchors.rightMargin: 24
                onClicked: root.request.dismiss()
                Keys.onBackPressed: root.request.dismiss()
            }
        }
    }
}
