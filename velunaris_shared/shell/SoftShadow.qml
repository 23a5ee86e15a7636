import QtQuick

// A drawn shadow under a rounded box: stacked rings approximate the blur.
Item {
    id: shadow
    property color color: "#44000000"
    property real blur: 8
    property real offsetY: 5
    property real radius: 10
    readonly property int steps: 6

    Repeater {
        model: shadow.steps
        Rectangle {
            required property int index
            readonly property real grow: shadow.blur * (index + 1) / shadow.steps / 2
            x: -grow
            y: shadow.offsetY - grow
            width: shadow.width + 2 * grow
            height: shadow.height + 2 * grow
            radius: shadow.radius + grow
            color: Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b, shadow.color.a / shadow.steps * 1.6)
        }
    }
}
