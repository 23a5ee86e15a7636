import QtQuick
import QtQuick.Window
import QtQuick.Shapes
import Velunaris.Shell

// The receiver's screen: waiting for a sender, loading, or behind mpv's
// own window while a film plays.
Window {
    id: window
    required property QtObject receiver
    property bool fullScreen: true

    width: 1920
    height: 1080
    visible: true
    visibility: fullScreen ? Window.FullScreen : Window.Windowed
    color: Theme.background
    title: receiver.name

    // Sizes follow the screen's height (designed for 1080 lines).
    readonly property real unit: height / 1080

    // A soft glow of the brand colour behind the mark.
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: window.width / 2
                centerY: window.height / 2
                centerRadius: window.height * 0.75
                focalX: centerX
                focalY: centerY
                GradientStop { position: 0; color: "#242567E7" }
                GradientStop { position: 0.55; color: "#0A2567E7" }
                GradientStop { position: 1; color: "transparent" }
            }
            startX: 0; startY: 0
            PathLine { x: window.width; y: 0 }
            PathLine { x: window.width; y: window.height }
            PathLine { x: 0; y: window.height }
            PathLine { x: 0; y: 0 }
        }
    }

    Column {
        id: content
        anchors.centerIn: parent
        spacing: 28 * window.unit

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40 * 3.2 * window.unit
            height: width
            BrandMark {
                anchors.centerIn: parent
                scale: 3.2 * window.unit
            }
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: window.receiver.name
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 68 * window.unit
            font.weight: Font.Bold
            font.letterSpacing: -0.5 * window.unit
            elide: Text.ElideRight
            width: Math.min(implicitWidth, window.width * 0.8)
            horizontalAlignment: Text.AlignHCenter
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 14 * window.unit
            Text {
                // Material icon by ligature name.
                text: window.receiver.loading ? "hourglass_empty" : (window.receiver.hasMedia ? "play_circle" : "cast")
                textFormat: Text.PlainText
                font.family: Theme.iconFont
                font.pixelSize: 40 * window.unit
                color: Theme.primary
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: window.receiver.loading ? "Chargement…" : (window.receiver.hasMedia ? window.receiver.title : "Prêt à diffuser")
                textFormat: Text.PlainText
                color: Theme.muted
                font.pixelSize: 36 * window.unit
                font.weight: Font.Medium
            }
        }

        Text {
            objectName: "completedLine"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: window.receiver.completedTitle !== "" && !window.receiver.hasMedia && !window.receiver.loading
            text: "Terminé : « " + window.receiver.completedTitle + " »"
            textFormat: Text.PlainText
            color: Theme.muted
            font.pixelSize: 26 * window.unit
            width: Math.min(implicitWidth, window.width * 0.7)
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: window.receiver.error !== "" && !window.receiver.hasMedia
            text: window.receiver.error
            textFormat: Text.PlainText
            color: Theme.heart
            font.pixelSize: 26 * window.unit
            width: Math.min(implicitWidth, window.width * 0.7)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }

    // The mouse pointer has no use on a television.
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.BlankCursor
        acceptedButtons: Qt.NoButton
    }
}
