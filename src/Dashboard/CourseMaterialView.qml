// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.Dashboard

// The Course Material tab: the local copy of every course as a card, the size of the local data
// and "Sync All Courses". Showing the tab syncs the courses that are more than an hour old.
ListView {
    id: root
    objectName: "courseMaterialView"
    // The dashboard hub (DashboardViewModel).
    property alias hub: material.hub
    readonly property alias controller: material

    clip: true
    spacing: 10
    bottomMargin: 16
    // Cards keep their expanded state while they are a few screens away.
    cacheBuffer: 2000
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
    model: material.courses

    CourseMaterialController { id: material }
    Component.onCompleted: material.refreshStaleCourses()

    header: ColumnLayout {
        width: root.width
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 16
            Text {
                Layout.fillWidth: true
                text: qsTr("Course Material")
                font: Theme.pageTitle
                color: Theme.primaryText
                elide: Text.ElideRight
            }
            AppButton {
                id: syncAll
                objectName: "syncAllButton"
                kind: "primary"
                enabled: material.canSyncAll
                busy: material.isSyncingAll
                symbol: "arrow.down.circle"
                text: material.isSyncingAll ? qsTr("Syncing All...") : qsTr("Sync All Courses")
                onClicked: material.syncAllCourses()
            }
        }

        RowLayout {
            objectName: "storageLine"
            visible: material.showsStorageLine
            Layout.leftMargin: 16
            spacing: 4
            SymbolIcon { name: "internaldrive"; size: Theme.captionSize + 1; color: Theme.secondaryText }
            Text {
                text: qsTr("Local storage: ") + material.storageSize
                textFormat: Text.PlainText
                font.pixelSize: Theme.captionSize
                color: Theme.secondaryText
            }
        }

        ColumnLayout {
            objectName: "courseMaterialEmpty"
            visible: !material.hasCourses
            Layout.fillWidth: true
            Layout.topMargin: 60
            spacing: 16
            SymbolIcon { Layout.alignment: Qt.AlignHCenter; name: "doc.text.magnifyingglass"; size: 48; color: Theme.secondaryText }
            Text { Layout.alignment: Qt.AlignHCenter; text: qsTr("No courses loaded yet"); font.pixelSize: Theme.title2Size; color: Theme.primaryText }
            Text { Layout.alignment: Qt.AlignHCenter; text: qsTr("Sync your Canvas data to see course materials."); color: Theme.secondaryText }
            AppButton { Layout.alignment: Qt.AlignHCenter; objectName: "syncNow"; text: qsTr("Sync Now"); onClicked: material.syncNow() }
        }

        Item { Layout.preferredHeight: 4 }
    }

    delegate: Item {
        id: slot
        required property var model
        width: root.width
        implicitHeight: card.implicitHeight

        CourseContentCard {
            id: card
            x: 16
            width: slot.width - 32
            course: slot.model
            content: material.contentFor(slot.model.courseId)
            hub: root.hub
        }
    }
}
