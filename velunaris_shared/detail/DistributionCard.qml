import QtQuick
import Velunaris.Shell
import Velunaris.Detail

// A person of the cast on a television: portrait, name and role; lighter
// with a white border while focused. Selecting it emits `activated`.
Item {
    id: card
    property string name
    property string role
    property string portrait
    property bool focused: false
    signal activated()

    activeFocusOnTab: true
    onActiveFocusChanged: focused = activeFocus
    Keys.onReturnPressed: card.activated()
    Keys.onEnterPressed: card.activated()
    Keys.onSelectPressed: card.activated()
    Keys.onSpacePressed: card.activated()
    Accessible.role: Accessible.Button
    Accessible.name: card.name
    Accessible.description: card.role

    TapHandler {
        onTapped: { card.forceActiveFocus(Qt.MouseFocusReason); card.activated() }
    }

    Rectangle {
        objectName: "distributionCardFrame"
        anchors.fill: parent
        radius: 14
        color: card.focused ? "#3A3A3E" : Theme.surface
        border.width: 2
        border.color: card.focused ? "white" : "#00FFFFFF"
        Behavior on color { enabled: Motion.enabled; ColorAnimation { duration: 120 } }
        Behavior on border.color { enabled: Motion.enabled; ColorAnimation { duration: 120 } }
    }

    Column {
        x: 4
        y: 4
        width: parent.width - 8
        height: parent.height - 8
        spacing: 6

        Item {
            id: picture
            width: parent.width
            height: Math.max(0, parent.height - texts.height - parent.spacing)

            Art {
                anchors.fill: parent
                visible: card.portrait !== ""
                url: card.portrait
                cover: true
                decodeWidth: 185
            }
            Rectangle {
                anchors.fill: parent
                visible: card.portrait === ""
                color: "#2C2C30"
                Icon {
                    anchors.centerIn: parent
                    name: "person_outline"
                    size: 48
                    color: Theme.muted
                }
            }
            RoundedCorners {
                anchors.fill: parent
                radius: 10
                color: card.focused ? "#3A3A3E" : Theme.surface
            }
        }

        Column {
            id: texts
            width: parent.width
            leftPadding: 4
            rightPadding: 4
            bottomPadding: 4
            spacing: 2
            Text {
                objectName: "distributionCardName"
                width: parent.width - 8
                text: card.name
                color: Theme.text
                font.pixelSize: 13
                font.bold: true
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            Text {
                objectName: "distributionCardRole"
                width: parent.width - 8
                text: card.role
                color: Theme.muted
                font.pixelSize: 12
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
        }
    }
}
