import QtQuick
import QtQuick.Controls
import Velunaris.Shell
import Velunaris.Account

// One service page of the account screen: its icon, its title and an
// open-in-new-window mark.
AbstractButton {
    id: row
    property string iconName
    property string title

    implicitHeight: 52
    focusPolicy: Qt.StrongFocus
    // A page of the service, opened in the browser.
    Accessible.role: Accessible.Link
    Accessible.name: title

    background: Rectangle {
        radius: 12
        color: row.down ? "#26FFFFFF" : row.hovered || row.activeFocus ? "#14FFFFFF" : "transparent"
        border.width: row.activeFocus ? 2 : 0
        border.color: "white"
    }

    contentItem: Item {
        Icon {
            id: leading
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: row.iconName
            size: 24
            color: Theme.primary
        }
        Text {
            anchors.left: leading.right
            anchors.leftMargin: 16
            anchors.right: trailing.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            color: Theme.text
            font.pixelSize: 15
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
        Icon {
            id: trailing
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "open_in_new"
            size: 18
            color: Theme.muted
        }
    }
}
