import QtQuick
import Velunaris.Store
import Velunaris.Cast

// The bottom area of a main screen: the offer to resume a title on a TV that
// came back, the mini controller while a TV session is connected or being
// resumed, above the screen's own navigation bar
// (declared inside it), each taking only the height it needs.
Column {
    id: navigation
    required property AppData appData
    // A navigation bar declared inside keeps clear of the system's bottom
    // inset itself; without one, the column does.
    property bool hasNavigationBar: false
    // Below a shown mini controller the inset takes the controller's colour
    // (the controller grows by it); otherwise the column keeps clear of it.
    readonly property int insetBelow: hasNavigationBar ? 0 : appData.safeAreaBottom
    bottomPadding: mini.visible ? 0 : insetBelow

    CastResumeNotice {
        objectName: "castResumeNotice"
        width: navigation.width
        appData: navigation.appData
    }

    CastMiniController {
        id: mini
        objectName: "castMiniController"
        width: navigation.width
        appData: navigation.appData
        bottomInset: navigation.insetBelow
    }
}
