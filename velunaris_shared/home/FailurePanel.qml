import QtQuick
import Velunaris.Shell
import Velunaris.Home

// Shown when there is no catalog: the reason and a retry button.
Item {
    id: panel
    required property VelunarisHomeState homeState

    Column {
        anchors.centerIn: parent
        width: Math.min(panel.width - 48, 520)
        spacing: 18
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "cloud_off"
            size: 72
            color: Theme.muted
        }
        Text {
            objectName: "failureText"
            width: parent.width
            text: panel.homeState.failureText
            color: Theme.text
            font.pixelSize: 16
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        FilledButton {
            objectName: "retryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Réessayer"
            onClicked: panel.homeState.actions.refresh()
        }
    }
}
