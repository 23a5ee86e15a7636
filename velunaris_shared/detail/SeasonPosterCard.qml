import QtQuick
import Velunaris.Shell
import Velunaris.Detail

// A season tile: its picture with the label, a check mark when it is the
// season shown, and the label and episode count under it.
Item {
    id: card
    property int season
    property string label
    property string countText
    property string imageUrl
    property bool chosen: false
    property bool highlighted: false
    signal tapped()

    activeFocusOnTab: true
    onActiveFocusChanged: highlighted = activeFocus
    Keys.onReturnPressed: card.tapped()
    Keys.onEnterPressed: card.tapped()
    Keys.onSelectPressed: card.tapped()
    Keys.onSpacePressed: card.tapped()

    Accessible.role: Accessible.Button
    Accessible.selectable: true
    Accessible.selected: chosen

    HoverHandler {
        onHoveredChanged: card.highlighted = hovered || card.activeFocus
    }
    TapHandler {
        onTapped: { card.forceActiveFocus(Qt.MouseFocusReason); card.tapped() }
    }

    Item {
        id: picture
        width: parent.width
        height: Math.max(0, card.height - caption.height)

        Rectangle {
            anchors.fill: parent
            radius: 14
            color: Theme.surface
        }

        Art {
            anchors.fill: parent
            anchors.margins: 3
            url: card.imageUrl
            cover: false
        }

        RoundedCorners {
            anchors.fill: parent
            radius: 14
        }

        BadgePill {
            label: card.label
            maximumWidth: picture.width - 16
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 8
        }

        Rectangle {
            objectName: "seasonCheck"
            visible: card.chosen
            width: 26
            height: 26
            radius: 13
            color: "#2F80ED"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
            Icon {
                anchors.centerIn: parent
                name: "check"
                size: 18
                color: "white"
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: 14
            color: "transparent"
            border.width: 2
            border.color: card.highlighted || card.chosen ? "white" : "#00FFFFFF"
            Behavior on border.color { enabled: Motion.enabled; ColorAnimation { duration: Motion.highlight } }
        }
    }

    Column {
        id: caption
        anchors.bottom: parent.bottom
        width: parent.width
        topPadding: 8
        spacing: 2

        Text {
            objectName: "seasonLabel"
            width: parent.width
            text: card.label
            color: Theme.text
            font.pixelSize: 14
            font.bold: true
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
        Text {
            objectName: "seasonCount"
            width: parent.width
            text: card.countText
            color: Theme.muted
            font.pixelSize: 12
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
    }
}
