import QtQuick
import Velunaris.Shell
import Velunaris.Detail

// The information panel: genres, versions, audio and original language.
TitlePanel {
    id: information
    // [{label, value}] in display order.
    property var tiles: []
    readonly property real tileWidth: width - 44 >= 500 ? (width - 44) / 2 - 8 : width - 44

    heading: "Informations"

    Flow {
        width: parent.width
        spacing: 16

        Repeater {
            model: information.tiles
            Column {
                required property var modelData
                objectName: "informationTile"
                width: information.tileWidth
                spacing: 4

                Text {
                    width: parent.width
                    text: modelData.label
                    color: Theme.muted
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
                Text {
                    objectName: "informationValue"
                    width: parent.width
                    text: modelData.value
                    color: Theme.text
                    font.pixelSize: 15
                    font.bold: true
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
            }
        }
    }
}
