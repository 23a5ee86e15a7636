import QtQuick
import Velunaris.Shell
import Velunaris.Detail

// A titled panel: a thin rule along its top, the heading, then the content.
Item {
    id: panel
    property string heading
    default property alias content: body.data

    implicitHeight: column.implicitHeight + 44

    Rectangle {
        width: parent.width
        height: 1
        color: "#1AFFFFFF"
    }

    Column {
        id: column
        x: 22
        y: 22
        width: panel.width - 44
        spacing: 20

        Text {
            objectName: "panelHeading"
            width: parent.width
            text: panel.heading
            color: Theme.text
            font.pixelSize: 22
            font.bold: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }

        Item {
            id: body
            width: parent.width
            implicitHeight: childrenRect.height
            height: implicitHeight
        }
    }
}
