import QtQuick
import QtQuick.Controls
import Velunaris.Store
import Velunaris.Shell
import Velunaris.Account

// "Connecter cet appareil": the pairing code and its QR code, shown while
// the phone confirms. Shown by the dialog host; closes by itself once the
// account is signed in.
Item {
    id: root
    required property DialogRequest request
    required property AppData store

    DevicePairDialogState {
        id: pairing
        store: root.store
        request: root.request
        onCloseRequested: dialog.close()
        Component.onCompleted: start()
    }

    SheetDialog {
        id: dialog
        objectName: "devicePairDialog"
        heading: "Connecter cet appareil"
        width: 360
        height: Math.min(implicitHeight, parent ? parent.height - 32 : implicitHeight)
        onClosed: pairing.close()

        contentItem: Flickable {
            id: scroller
            objectName: "devicePairContent"
            implicitHeight: body.implicitHeight
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Keys.onBackPressed: pairing.close()
            ScrollIndicator.vertical: ScrollIndicator {}

            Column {
                id: body
                width: scroller.width

                Text {
                    objectName: "devicePairError"
                    visible: pairing.phase === DevicePairDialogState.Failed || pairing.phase === DevicePairDialogState.Expired
                    width: parent.width
                    text: pairing.error
                    color: Theme.text
                    font.pixelSize: 15
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }

                BusyIndicator {
                    objectName: "devicePairProgress"
                    visible: pairing.phase === DevicePairDialogState.Creating
                    running: visible
                    anchors.horizontalCenter: parent.horizontalCenter
                }

                Column {
                    visible: pairing.phase === DevicePairDialogState.Waiting
                    width: parent.width

                    Text {
                        objectName: "devicePairIntro"
                        width: parent.width
                        text: "Scanne avec ton téléphone, connecte-toi et confirme cet appareil."
                        color: Theme.text
                        font.pixelSize: 15
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                    Item { width: 1; height: 18 }
                    QrCodeItem {
                        objectName: "devicePairQr"
                        Accessible.role: Accessible.Graphic
                        Accessible.name: "Code QR de la page d’association"
                        text: pairing.url
                        width: 200
                        height: 200
                        anchors.horizontalCenter: parent.horizontalCenter
                    }
                    Item { width: 1; height: 14 }
                    TextEdit {
                        objectName: "devicePairCode"
                        text: pairing.code
                        readOnly: true
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "Code d’association : " + text
                        selectByMouse: true
                        activeFocusOnPress: false
                        color: Theme.text
                        selectionColor: Theme.primary
                        font.pixelSize: 28
                        font.weight: Font.Bold
                        font.letterSpacing: 4
                        textFormat: TextEdit.PlainText
                        anchors.horizontalCenter: parent.horizontalCenter
                    }
                    Item { width: 1; height: 12 }
                    Text {
                        objectName: "devicePairHint"
                        width: parent.width
                        text: pairing.hint
                        color: Theme.muted
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                }
            }
        }

        footer: Item {
            implicitHeight: closeButton.implicitHeight + 24
            Keys.onBackPressed: pairing.close()
            FilledButton {
                id: closeButton
                objectName: "devicePairClose"
                text: "Fermer"
                focus: true
                focusPolicy: Qt.StrongFocus
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.top: parent.top
                onClicked: pairing.close()
            }
        }
    }
}
