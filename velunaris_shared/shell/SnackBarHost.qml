import QtQuick
import Velunaris.Shell

// Floating snack bars of the window (each stays 4 seconds).
NoticeHub {
    id: hub
    objectName: "noticeHub"

    Rectangle {
        id: bar
        objectName: "snackBar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(hub.width - 32, Math.max(280, messageText.implicitWidth + 40))
        height: messageText.implicitHeight + 28
        radius: 8
        color: Theme.snackBar
        opacity: hub.showing ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { enabled: Motion.enabled; NumberAnimation { duration: Motion.theme } }

        Accessible.role: Accessible.AlertMessage
        Accessible.name: hub.message

        Text {
            id: messageText
            objectName: "snackBarText"
            Accessible.ignored: true
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            text: hub.message
            color: Theme.onSnackBar
            font.pixelSize: 14
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
    }
}
