import QtQuick
import Velunaris.Shell

// A Material icon drawn from the icon font by its ligature name.
Text {
    property string name
    property int size: 24
    text: name
    color: Theme.text
    font.family: Theme.iconFont
    font.pixelSize: size
    textFormat: Text.PlainText
    // A glyph of the icon font, whose text is its ligature's English name:
    // never read out (the control around it carries the name).
    Accessible.ignored: true
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size
    height: size
}
