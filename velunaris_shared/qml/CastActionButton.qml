import QtQuick
import Velunaris

// The cast button of the header (first version: the icon only).
IconButton {
    required property AppData appData
    iconName: "cast"
}
