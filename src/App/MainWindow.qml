import QtQuick
import QtQuick.Controls
import Vemparisto.CanvasAuth

// The signed-in window. Its tabs come with the dashboard; for now it hosts the
// re-authentication sheet, shown while the Canvas session is reported expired.
Item {
    id: root
    required property CanvasAuthManager authManager

    Popup {
        id: reAuthSheet
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: root.authManager.sessionExpired
        padding: 0
        contentItem: Loader {
            active: reAuthSheet.visible
            sourceComponent: ReAuthSheetView {
                authManager: root.authManager
            }
        }
    }
}
