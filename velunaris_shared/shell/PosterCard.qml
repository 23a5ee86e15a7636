import QtQuick
import Velunaris.Shell

// A poster tile: image, badges, heart, highlight, title and subtitle.
Item {
    id: card
    property var work
    property bool favorite: false
    // Landscape tile for shelves; portrait tile for grids.
    property bool wide: false
    property bool highlighted: false
    // The grey line under the title (a resume tile adds its episode).
    property string subtitle: work ? work.subtitle : ""
    // Share watched, 0 to 1, shown as a bar along the bottom of the image;
    // below 0, no bar.
    property real progress: -1
    // What a screen reader says ("Taxi 3, film, 2003, dans ma liste"),
    // given by the list the poster belongs to.
    property string accessibleName: work ? work.title : ""
    signal tapped()

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: card.tapped()
    onActiveFocusChanged: highlighted = activeFocus
    Keys.onReturnPressed: card.tapped()
    Keys.onEnterPressed: card.tapped()
    Keys.onSelectPressed: card.tapped()
    Keys.onSpacePressed: card.tapped()

    HoverHandler {
        onHoveredChanged: card.highlighted = hovered
    }
    TapHandler {
        onTapped: card.activate()
    }

    // A click also moves focus here (a remote-controlled row follows it).
    function activate() {
        card.forceActiveFocus(Qt.MouseFocusReason)
        card.tapped()
    }

    Item {
        id: frame
        objectName: "posterFrame"
        width: parent.width
        height: Math.max(0, card.height - caption.height)

        SoftShadow {
            anchors.fill: parent
            radius: 10
            offsetY: 5
            blur: card.highlighted ? 18 : 8
            color: card.highlighted ? "#52000000" : "#29000000"
            Behavior on blur { enabled: Motion.enabled; NumberAnimation { duration: Motion.highlight } }
            Behavior on color { enabled: Motion.enabled; ColorAnimation { duration: Motion.highlight } }
        }

        Rectangle {
            anchors.fill: parent
            radius: 10
            color: Theme.surface
        }

        Art {
            anchors.fill: parent
            anchors.margins: 2
            url: card.work ? (card.wide ? card.work.wideImage : card.work.cover) : ""
            cover: card.wide
        }

        RoundedCorners {
            anchors.fill: parent
            anchors.margins: 2
            radius: 7
            color: Theme.surface
        }

        RoundedCorners {
            anchors.fill: parent
            radius: 10
        }

        BadgePill {
            objectName: "posterQualities"
            visible: !card.wide && label !== ""
            label: card.work ? card.work.qualities : ""
            // One line, clear of the heart in the other top corner.
            maximumLineCount: 1
            maximumWidth: frame.width - 16 - (heart.visible ? heart.width + 6 : 0)
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
        }

        Icon {
            id: heart
            objectName: "posterHeart"
            visible: card.favorite
            name: "favorite"
            size: 22
            color: Theme.heart
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.margins: 8
        }

        Rectangle {
            objectName: "posterProgress"
            visible: card.progress >= 0
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            anchors.bottomMargin: 8
            height: 4
            radius: 2
            color: "#4DFFFFFF"
            Rectangle {
                objectName: "posterProgressFill"
                width: parent.width * Math.min(1, Math.max(0, card.progress))
                height: parent.height
                radius: 2
                color: Theme.primary
            }
        }

        Rectangle {
            objectName: "posterVeil"
            anchors.fill: parent
            anchors.margins: 2
            radius: 7
            visible: card.highlighted
            color: "#1F000000"
            Icon {
                anchors.centerIn: parent
                name: "play_circle"
                size: 48
                color: "white"
            }
        }

        Rectangle {
            objectName: "posterBorder"
            anchors.fill: parent
            radius: 10
            color: "transparent"
            border.width: 2
            border.color: card.highlighted ? "white" : "#00FFFFFF"
            Behavior on border.color { enabled: Motion.enabled; ColorAnimation { duration: Motion.highlight } }
        }
    }

    Column {
        id: caption
        anchors.bottom: parent.bottom
        width: parent.width
        topPadding: 9
        bottomPadding: 6
        spacing: 3

        Text {
            objectName: "posterTitle"
            width: parent.width
            text: card.work ? card.work.title : ""
            color: Theme.text
            font.pixelSize: 14
            font.bold: true
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
        }
        Text {
            objectName: "posterSubtitle"
            width: parent.width
            text: card.subtitle
            color: Theme.muted
            font.pixelSize: 12
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
        }
    }
}
