// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.Dashboard

// The Assignments tab: search, the three due-date chips and the counts; then the overview (the
// next assignment and a grid of course tiles), one course's detail, "All caught up!", the first
// load's progress or its failure; and the floating preview card over everything. The window
// makes it each time the tab is shown and hands it the dashboard hub.
Item {
    id: root
    objectName: "assignmentsListView"
    // The dashboard hub (DashboardViewModel).
    property alias hub: tab.hub
    readonly property alias controller: tab

    AssignmentsTabController { id: tab }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Search and chips on the first line; the counts at its right end, or on a line of their
        // own when the tab is too narrow for one line, rather than cut off. The counts are placed
        // by bindings on the toolbar's width, not by a layout that shows and hides them: such a
        // layout left them where it last put them (over the search field) when they appeared in
        // the middle of a resize, until the next resize.
        Item {
            id: toolbar
            objectName: "assignmentsToolbar"
            readonly property real gap: 6
            readonly property bool countsFit: width >= 120 + chips.implicitWidth + counts.implicitWidth + 3 * gap
            visible: tab.showToolbar
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 8
            implicitHeight: countsFit ? Math.max(firstLine.implicitHeight, counts.implicitHeight)
                                      : firstLine.implicitHeight + 8 + counts.implicitHeight

            RowLayout {
                id: firstLine
                width: toolbar.countsFit ? toolbar.width - counts.implicitWidth - toolbar.gap : toolbar.width
                height: implicitHeight
                spacing: toolbar.gap

                Rectangle {
                    // Filling lets the layout shrink it towards its minimum on a narrow window.
                    Layout.fillWidth: true
                    Layout.maximumWidth: 260
                    Layout.preferredWidth: 260
                    Layout.minimumWidth: 120
                    implicitHeight: searchRow.implicitHeight + 12
                    radius: 8
                    color: Theme.cardBackground
                    border.width: 0.5
                    border.color: Qt.rgba(Theme.primaryText.r, Theme.primaryText.g, Theme.primaryText.b, 0.06)
                    RowLayout {
                        id: searchRow
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 6
                        SymbolIcon { name: "magnifyingglass"; size: 11; color: Theme.secondaryText; opacity: 0.6 }
                        TextField {
                            id: search
                            objectName: "assignmentSearch"
                            Layout.fillWidth: true
                            placeholderText: qsTr("Filter assignments…")
                            placeholderTextColor: Theme.secondaryText
                            font.pixelSize: 12
                            background: null
                            padding: 0
                            color: Theme.primaryText
                            text: tab.searchText
                            onTextEdited: tab.searchText = text
                        }
                        AbstractButton {
                            objectName: "clearSearch"
                            visible: tab.searchText !== ""
                            implicitWidth: 14
                            implicitHeight: 14
                            onClicked: tab.searchText = ""
                            contentItem: SymbolIcon { name: "xmark.circle.fill"; size: 10; color: Theme.secondaryText; opacity: 0.5 }
                        }
                    }
                }

                RowLayout {
                    id: chips
                    spacing: 6
                    Repeater {
                        model: [
                            { text: "Upcoming", symbol: "clock" },
                            { text: "Past Due", symbol: "exclamationmark.circle" },
                            { text: "Completed", symbol: "checkmark.circle" }
                        ]
                        FilterChip {
                            required property var modelData
                            objectName: "chip_" + modelData.text
                            text: modelData.text
                            symbol: modelData.symbol
                            active: tab.dueDateFilter === modelData.text
                            onClicked: tab.toggleChip(modelData.text)
                        }
                    }
                }

                Item { Layout.fillWidth: true }
            }

            Row {
                id: counts
                objectName: "countsRow"
                x: toolbar.countsFit ? toolbar.width - implicitWidth : 0
                y: toolbar.countsFit ? (firstLine.implicitHeight - implicitHeight) / 2 : firstLine.implicitHeight + 8
                spacing: 8
                Repeater { model: tab.countItems; delegate: countItem }
            }
        }

        Component {
            id: countItem
            Row {
                required property var modelData
                readonly property color tint: modelData.kind === "overdue" ? Theme.dangerText
                                            : modelData.kind === "upcoming" ? Theme.warningText
                                            : modelData.kind === "separator" ? Theme.tertiaryText : Theme.secondaryText
                spacing: 3
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: modelData.kind !== "separator"
                    name: modelData.kind === "overdue" ? "exclamationmark.circle.fill"
                        : modelData.kind === "upcoming" ? "clock.fill" : "calendar"
                    size: 9
                    color: parent.tint
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.text
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: modelData.kind === "overdue" ? Font.DemiBold
                               : modelData.kind === "upcoming" ? Font.Medium : Font.Normal
                    color: parent.tint
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // First load, its failure, or nothing due at all.
            Column {
                anchors.centerIn: parent
                spacing: 16
                visible: tab.content === "loading" || tab.content === "failed" || tab.content === "allCaughtUp"
                BusyIndicator {
                    objectName: "assignmentsLoading"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: tab.content === "loading"
                    running: visible
                }
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: tab.content !== "loading"
                    name: tab.content === "failed" ? "exclamationmark.triangle" : "checkmark.circle"
                    size: 48
                    color: Theme.secondaryText
                }
                Text {
                    objectName: "assignmentsMessage"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, root.width - 48)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: tab.content === "failed" ? tab.errorMessage
                        : tab.content === "loading" ? qsTr("Loading your assignments…") : qsTr("All caught up!")
                    font: Theme.sectionTitle
                    color: Theme.secondaryText
                }
            }

            GridView {
                id: grid
                objectName: "courseGrid"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 4
                visible: tab.content === "overview"
                opacity: visible ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 200 } }
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                // Adaptive columns between 300 and 420 wide, 12 apart.
                readonly property real usable: width - 12
                readonly property int columns: Math.max(1, Math.floor((usable + 12) / (300 + 12)))
                cellWidth: Math.min(420 + 12, Math.floor((usable + 12) / columns))
                cellHeight: 232
                model: tab.courseTiles
                header: Item {
                    width: grid.width - 12
                    height: primaryLoader.active ? primaryLoader.height + 12 : 0
                    Loader {
                        id: primaryLoader
                        width: parent.width
                        active: tab.primaryAssignment.assignmentId !== undefined
                        sourceComponent: PrimaryAssignmentGridCard {
                            assignment: tab.primaryAssignment
                            onStart: tab.openStudySession(tab.primaryAssignment.assignmentId)
                        }
                    }
                }
                delegate: Item {
                    required property var model
                    width: grid.cellWidth
                    height: grid.cellHeight
                    CourseGridCard {
                        width: parent.width - 12
                        height: parent.height - 12
                        tile: parent.model
                        onClicked: tab.openCourse(parent.model.courseId)
                        onEmailProfessor: tab.emailProfessor(parent.model.courseId)
                    }
                }
            }

            Loader {
                anchors.fill: parent
                active: tab.content === "detail"
                sourceComponent: CourseDetailView { controller: tab }
            }
        }
    }

    AssignmentPreviewOverlay {
        anchors.fill: parent
        controller: tab
    }
}
