import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velunaris.Store
import Velunaris.Shell
import Velunaris.Cast
import Velunaris.Detail
import Velunaris.Home

// The home screen: header, television side menu, content and bottom bar.
FocusScope {
    id: home
    required property AppData appData

    focus: true
    // A television may hide 5 % of the picture at each edge (overscan):
    // the side menu and the header stay clear of it, and the focused tile
    // is scrolled inside it.
    readonly property real overscanX: screenState.television ? width * 0.05 : 0
    readonly property real overscanY: screenState.television ? height * 0.05 : 0
    // Back from a pushed page: focus returns where it was.
    StackView.onActivated: home.forceActiveFocus()

    VelunarisHomeState {
        id: screenState
        store: home.appData
        windowWidth: home.width
        navigation.searchFocus: header.searchNode
        navigation.catalogScope: catalogScope
        onDetailRequested: (work) => home.openDetail(work)
        onCloseApplicationRequested: Qt.quit()
    }

    Shortcut {
        sequences: ["Ctrl+K"]
        autoRepeat: true
        onActivated: screenState.navigation.focusSearch()
    }

    // Back key and arrow keys nobody else took (television).
    Keys.onPressed: (event) => event.accepted = screenState.navigation.directionalKey(home, event.key)

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: home.overscanX
        anchors.rightMargin: home.overscanX
        anchors.topMargin: home.overscanY
        anchors.bottomMargin: castNavigation.height
        spacing: 0

        Loader {
            id: sideMenu
            active: screenState.television
            visible: active
            Layout.fillHeight: true
            Layout.preferredWidth: item ? item.width : 0
            sourceComponent: TvSideMenu {
                homeState: screenState
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            HomeHeader {
                id: header
                objectName: "homeHeader"
                homeState: screenState
                Layout.fillWidth: true
            }

            FocusScope {
                id: catalogScope
                objectName: "catalogue"
                Layout.fillWidth: true
                Layout.fillHeight: true
                // The content scrolls under the header, never over it.
                clip: true

                HomeContent {
                    anchors.fill: parent
                    focus: true
                    homeState: screenState
                }
            }
        }
    }

    // The mini controller of a TV session above the bottom bar (no bar in
    // the wide layouts).
    CastNavigation {
        id: castNavigation
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        appData: home.appData
        hasNavigationBar: bottomBar.visible

        BottomNavBar {
            id: bottomBar
            visible: !screenState.wide
            width: parent.width
            homeState: screenState
        }
    }

    // A work's page is made a few objects at a time between frames, out of
    // sight, then pushed whole: making it at once held the interface up for
    // several frames. A newer request replaces one still being made.
    property var detailMaking: null
    function openDetail(work) {
        const incubator = detailPage.incubateObject(detailNursery, { work: work, width: home.width, height: home.height },
                                                    Qt.Asynchronous);
        const made = { incubator: incubator };
        home.detailMaking = made;
        const finish = () => {
            const page = incubator.object;
            if (home.detailMaking !== made || !home.StackView.view) {
                if (page)
                    page.destroy();
                return;
            }
            home.detailMaking = null;
            if (page)
                home.StackView.view.push(page);
        };
        if (incubator.status === Component.Loading)
            incubator.onStatusChanged = (status) => finish();
        else
            finish();
    }
    Component.onDestruction: detailMaking = null

    Item {
        id: detailNursery
        visible: false
    }

    Component {
        id: detailPage
        DetailPage {
            appData: home.appData
            onCloseRequested: StackView.view.pop()
            // Pushed as made (see openDetail): the stack does not own it.
            StackView.onRemoved: {
                screenState.detailClosed();
                destroy();
            }
        }
    }
}
