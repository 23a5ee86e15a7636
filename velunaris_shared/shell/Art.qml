import QtQuick
import Velunaris.Shell

// A network image (http and https only) with a fallback box. While a new
// address loads, the previous image stays.
Item {
    id: art
    property string url
    // Cover: fill the box, cropping; otherwise fit inside it.
    property bool cover: true
    property int decodeWidth: cover ? 960 : 400
    readonly property string source: ArtSources.source(url, decodeWidth)
    readonly property bool showsFallback: source === "" || loader.status === Image.Error
                                          || shown.status === Image.Error

    clip: true
    // Pictures are decoration: the poster or page around them is named.
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
    }

    Image {
        id: shown
        objectName: "artImage"
        anchors.fill: parent
        visible: !art.showsFallback
        fillMode: art.cover ? Image.PreserveAspectCrop : Image.PreserveAspectFit
        asynchronous: true
        smooth: true
        mipmap: false
    }

    Image {
        id: loader
        objectName: "artLoader"
        visible: false
        asynchronous: true
        source: art.source
        onStatusChanged: if (status === Image.Ready) shown.source = source
    }

    Icon {
        objectName: "artFallback"
        anchors.centerIn: parent
        visible: art.showsFallback
        name: "movie"
        size: 40
        color: Theme.muted
    }
}
