import QtQuick
import QtQuick.Shapes
import Velunaris.Shell

// The logo mark: a rounded square with a diagonal blue gradient and the
// product's initial.
Item {
    id: mark
    width: 40
    height: 40
    Accessible.ignored: true

    SoftShadow {
        anchors.fill: parent
        color: "#442582ED"
        blur: 18
        offsetY: 5
        radius: 12
    }

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: 40; y2: 40
                GradientStop { position: 0; color: "#66C1FF" }
                GradientStop { position: 1; color: "#2567E7" }
            }
            startX: 12; startY: 0
            PathLine { x: 28; y: 0 }
            PathArc { x: 40; y: 12; radiusX: 12; radiusY: 12 }
            PathLine { x: 40; y: 28 }
            PathArc { x: 28; y: 40; radiusX: 12; radiusY: 12 }
            PathLine { x: 12; y: 40 }
            PathArc { x: 0; y: 28; radiusX: 12; radiusY: 12 }
            PathLine { x: 0; y: 12 }
            PathArc { x: 12; y: 0; radiusX: 12; radiusY: 12 }
        }
    }

    Text {
        anchors.centerIn: parent
        text: "V"
        color: "white"
        font.pixelSize: 28
        font.weight: Font.Black
        font.italic: true
        textFormat: Text.PlainText
    }
}
