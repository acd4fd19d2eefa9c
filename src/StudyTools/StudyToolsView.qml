// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// The AI Study Tools tab: without courses a "Sync Now" offer; otherwise the material selector of
// the chosen course beside the tools panel.
Item {
    id: root
    objectName: "studyToolsView"
    // The dashboard hub (DashboardViewModel).
    property var hub
    readonly property var toolsVM: hub ? hub.studyToolsVM : null
    readonly property bool hasCourses: hub ? hub.courseCount > 0 : false

    function courseName(id) {
        const courses = hub ? hub.studyToolsCourses() : []
        for (let i = 0; i < courses.length; ++i)
            if (courses[i].id === id)
                return courses[i].name
        return "Select"
    }

    // Loads the chosen course (the first one when none is chosen yet) each time the selector shows.
    function showSelector() {
        if (!hub || !hasCourses)
            return
        if (hub.studyToolsSelectedCourseId < 0) {
            const courses = hub.studyToolsCourses()
            if (courses.length > 0)
                hub.studyToolsSelectedCourseId = courses[0].id
        }
        if (hub.studyToolsSelectedCourseId >= 0)
            hub.showStudyToolsCourse(hub.studyToolsSelectedCourseId)
    }

    Component.onCompleted: showSelector()
    onHasCoursesChanged: showSelector()

    ColumnLayout {
        objectName: "noCourses"
        anchors.centerIn: parent
        visible: !root.hasCourses
        spacing: 12
        SymbolIcon { Layout.alignment: Qt.AlignHCenter; name: "sparkles"; size: 48; color: Theme.secondaryText }
        Text { Layout.alignment: Qt.AlignHCenter; text: qsTr("No courses loaded yet"); font.pixelSize: Theme.title2Size; color: Theme.primaryText }
        Text { Layout.alignment: Qt.AlignHCenter; text: qsTr("Sync your Canvas data to use AI study tools."); color: Theme.secondaryText }
        AppButton { Layout.alignment: Qt.AlignHCenter; objectName: "syncNow"; text: qsTr("Sync Now"); onClicked: root.hub.requestFullSync() }
    }

    SplitView {
        anchors.fill: parent
        visible: root.hasCourses
        orientation: Qt.Horizontal
        handle: Rectangle { implicitWidth: 1; color: Theme.separatorLine }

        ColumnLayout {
            objectName: "materialPane"
            SplitView.minimumWidth: 220
            SplitView.preferredWidth: 400
            SplitView.fillWidth: true
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 16
                spacing: 8
                // Both the title and the course's name give up width before the row leaves the
                // pane: a row wider than the pane would widen the whole column beneath it.
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Layout.minimumWidth: 90
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("AI Study Tools"); font.pixelSize: 18; font.weight: Font.DemiBold; color: Theme.primaryText
                        elide: Text.ElideRight
                    }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Select materials, pick a tool, and generate")
                        font.pixelSize: 12; color: Theme.tertiaryText; elide: Text.ElideRight
                    }
                }
                AbstractButton {
                    id: courseButton
                    objectName: "courseMenu"
                    padding: 6
                    leftPadding: 8
                    rightPadding: 8
                    Layout.fillWidth: true
                    Layout.minimumWidth: 90
                    Layout.preferredWidth: implicitWidth
                    Layout.maximumWidth: 220
                    contentItem: RowLayout {
                        spacing: 5
                        SymbolIcon { name: "book.closed"; size: 10; color: Theme.primaryText }
                        Text {
                            objectName: "courseMenuName"
                            Layout.fillWidth: true
                            text: root.hub ? root.courseName(root.hub.studyToolsSelectedCourseId) : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 12; font.weight: Font.Medium; color: Theme.primaryText
                            elide: Text.ElideRight; maximumLineCount: 1
                        }
                        SymbolIcon { name: "chevron.up.chevron.down"; size: 8; color: Theme.secondaryText }
                    }
                    background: Rectangle { radius: 6; color: Theme.subtleFill; border.width: 1; border.color: Theme.separatorLine }
                    onClicked: courseMenu.popup(courseButton, 0, courseButton.height)
                    Menu {
                        id: courseMenu
                        Repeater {
                            model: root.hub ? root.hub.studyToolsCourses() : []
                            // One course at a time: a radio mark, not a checkbox.
                            MenuItem {
                                id: courseItem
                                required property var modelData
                                readonly property bool current: root.hub !== null && root.hub !== undefined
                                                                && root.hub.studyToolsSelectedCourseId === modelData.id
                                objectName: "courseChoice"
                                text: modelData.name
                                Accessible.role: Accessible.RadioButton
                                Accessible.checkable: true
                                Accessible.checked: current
                                indicator: Rectangle {
                                    x: courseItem.leftPadding - width - 6
                                    y: (courseItem.height - height) / 2
                                    width: 14; height: 14; radius: 7
                                    color: "transparent"
                                    border.width: 1
                                    border.color: courseItem.current ? Theme.accent : Theme.secondaryText
                                    Rectangle {
                                        anchors.centerIn: parent
                                        width: 8; height: 8; radius: 4
                                        color: Theme.accent
                                        visible: courseItem.current
                                    }
                                }
                                leftPadding: 30
                                onTriggered: {
                                    if (root.hub.studyToolsSelectedCourseId !== modelData.id) {
                                        root.hub.showStudyToolsCourse(modelData.id)
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // Selection toolbar.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: toolbarRow.implicitHeight + 12
                color: Theme.subtleFill
                RowLayout {
                    id: toolbarRow
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 6
                    readonly property int selected: root.toolsVM ? root.toolsVM.selectedCount : 0
                    readonly property int total: root.toolsVM ? root.toolsVM.materialCount : 0
                    Rectangle {
                        visible: toolbarRow.selected > 0
                        width: 20; height: 20; radius: 10; color: Theme.accent
                        Text { anchors.centerIn: parent; text: toolbarRow.selected; font.pixelSize: 11; font.bold: true; color: "white" }
                    }
                    Text {
                        objectName: "selectionCount"
                        text: toolbarRow.selected > 0 ? qsTr("selected") : toolbarRow.total + qsTr(" items")
                        font.pixelSize: 12
                        color: toolbarRow.selected > 0 ? Theme.tertiaryText : Theme.secondaryText
                    }
                    Item { Layout.fillWidth: true }
                    AppButton {
                        objectName: "selectAll"
                        kind: "link"; fontSize: 12
                        text: qsTr("Select All")
                        enabled: toolbarRow.selected !== toolbarRow.total
                        onClicked: root.toolsVM.selectAll()
                    }
                    Text { text: "·"; color: Theme.secondaryText }
                    AppButton {
                        objectName: "clearSelection"
                        kind: "link"; fontSize: 12
                        text: qsTr("Clear")
                        enabled: toolbarRow.selected > 0
                        onClicked: root.toolsVM.deselectAll()
                    }
                }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separatorLine }

            // Banner while linked documents are fetched.
            Rectangle {
                objectName: "resolvingBanner"
                Layout.fillWidth: true
                visible: root.toolsVM ? root.toolsVM.isResolvingLinks : false
                implicitHeight: visible ? bannerRow.implicitHeight + 10 : 0
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.06)
                RowLayout {
                    id: bannerRow
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    spacing: 6
                    BusyIndicator { running: parent.parent.visible; implicitWidth: 16; implicitHeight: 16 }
                    Text { text: qsTr("Downloading & parsing linked documents…"); font.pixelSize: 11; color: Theme.secondaryText }
                }
            }

            // Materials, grouped by type.
            ListView {
                id: materialList
                objectName: "materialList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: root.toolsVM ? root.toolsVM.rows : null
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: MaterialRow {
                    width: materialList.width
                    onToggled: (id) => root.toolsVM.toggleSelection(id)
                }

                ColumnLayout {
                    objectName: "noMaterials"
                    visible: materialList.count === 0
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.top
                    anchors.topMargin: 40
                    spacing: 6
                    SymbolIcon { Layout.alignment: Qt.AlignHCenter; name: "doc.text.magnifyingglass"; size: 22; color: Theme.secondaryText }
                    Text { Layout.alignment: Qt.AlignHCenter; text: qsTr("No synced materials for this course"); font.pixelSize: Theme.calloutSize; color: Theme.secondaryText }
                    Text { Layout.alignment: Qt.AlignHCenter; text: qsTr("Sync course content first from the Course Material tab."); font.pixelSize: Theme.captionSize; color: Theme.secondaryText }
                }
            }
        }

        // Half the tab in a narrow window, so the material list keeps as much room as the panel.
        ToolsPanelView {
            SplitView.minimumWidth: 300
            SplitView.preferredWidth: Math.max(300, Math.min(440, root.width / 2))
            hub: root.hub
        }
    }
}
