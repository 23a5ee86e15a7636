import QtQuick
import Velunaris.Shell

// A small label on a dark translucent pill.
Rectangle {
    id: pill
    property string label
    property real maximumWidth: 260
    // Two lines at most; a pill in a tight corner keeps to one.
    property int maximumLineCount: 2

    color: "#99000000"
    Accessible.role: Accessible.StaticText
    Accessible.name: label
    radius: 5
    implicitWidth: Math.min(measure.implicitWidth, maximumWidth - 18) + 18
    implicitHeight: labelText.implicitHeight + 10
    width: implicitWidth
    height: implicitHeight

    Text {
        id: measure
        visible: false
        text: pill.label
        font: labelText.font
        textFormat: Text.PlainText
    }

    Text {
        id: labelText
        x: 9
        y: 5
        width: pill.width - 18
        text: pill.label
        color: "white"
        font.pixelSize: 11
        font.bold: true
        wrapMode: pill.maximumLineCount > 1 ? Text.Wrap : Text.NoWrap
        maximumLineCount: pill.maximumLineCount
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }
}
