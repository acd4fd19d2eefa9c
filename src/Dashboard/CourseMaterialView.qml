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

    // The height of a collapsed card (its header's course-colour bar and padding): what a card's
    // stand-in takes while the card is being made.
    readonly property real collapsedCardHeight: 60

    // Cards are made between frames (the window's incubation controller), each behind a stand-in of
    // its collapsed size that shows the course's code and name, so the tab is drawn at once and the
    // list does not jump as the cards come in.
    delegate: Item {
        id: slot
        objectName: "courseCardSlot"
        required property var model
        // The card is made and its course's cache is in.
        readonly property bool ready: cardLoader.status === Loader.Ready && cardLoader.item.loaded
        width: root.width
        implicitHeight: cardLoader.status === Loader.Ready ? cardLoader.item.implicitHeight : root.collapsedCardHeight

        Rectangle {
            objectName: "cardPlaceholder"
            visible: cardLoader.status !== Loader.Ready
            x: 16
            width: slot.width - 32
            height: root.collapsedCardHeight
            radius: 12
            color: Theme.cardBackground
            border.width: 1
            border.color: Theme.separatorLine
            Rectangle {
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                width: 4
                height: 36
                radius: 2
                color: Theme.colorForCourse(slot.model.courseId)
            }
            Column {
                x: 30
                width: parent.width - 44
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Text {
                    width: parent.width
                    text: slot.model.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.headlineSize
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                }
                Text {
                    width: parent.width
                    text: slot.model.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.captionSize
                    color: Theme.secondaryText
                }
            }
        }

        Loader {
            id: cardLoader
            x: 16
            width: slot.width - 32
            asynchronous: true
            sourceComponent: CourseContentCard {
                course: slot.model
                content: material.contentFor(slot.model.courseId)
                hub: root.hub
            }
        }
    }
}
