// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui

// The assignments of one course: back button, header with teacher, ring and counts, the five
// due-date chips and the sort menu, then the Past Due, Upcoming and (collapsible) Submitted
// sections.
ColumnLayout {
    id: detailView
    objectName: "courseDetailView"
    required property var controller
    readonly property var detail: controller.detail
    readonly property color courseColor: Theme.colorForCourse(detail.courseId || 0)
    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 12
        Layout.bottomMargin: 6
        AbstractButton {
            objectName: "backToCourses"
            implicitWidth: backRow.implicitWidth
            implicitHeight: backRow.implicitHeight
            onClicked: detailView.controller.back()
            contentItem: Row {
                id: backRow
                spacing: 4
                SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "chevron.left"; size: 10; color: Theme.secondaryText }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Back to Courses")
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: Theme.secondaryText
                }
            }
        }
        Item { Layout.fillWidth: true }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 12
        Layout.bottomMargin: 12
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                Text {
                    objectName: "detailTitle"
                    text: detailView.detail.title || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                }
                Text {
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: detailView.detail.subtitle || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
            }
            RowLayout {
                visible: (detailView.detail.teacherName || "") !== ""
                spacing: 8
                Text {
                    text: detailView.detail.teacherName || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.secondaryText
                }
                AbstractButton {
                    implicitWidth: emailRow.implicitWidth + 12
                    implicitHeight: emailRow.implicitHeight + 4
                    onClicked: detailView.controller.emailProfessor(detailView.detail.courseId)
                    background: Rectangle {
                        radius: 4
                        color: Qt.rgba(Theme.primaryText.r, Theme.primaryText.g, Theme.primaryText.b, 0.03)
                        border.width: 0.5
                        border.color: Qt.rgba(Theme.primaryText.r, Theme.primaryText.g, Theme.primaryText.b, 0.06)
                    }
                    contentItem: Item {
                        Row {
                            id: emailRow
                            anchors.centerIn: parent
                            spacing: 3
                            SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "envelope"; size: 9; color: Theme.secondaryText }
                            Text { anchors.verticalCenter: parent.verticalCenter; text: qsTr("Email Prof."); font.pixelSize: 10; font.weight: Font.Medium; color: Theme.secondaryText }
                        }
                    }
                }
            }
        }
        CourseProgressArc {
            submitted: detailView.detail.ringSubmitted || 0
            total: detailView.detail.ringTotal || 0
            color: detailView.detail.hasOverdue ? Theme.systemRed : detailView.courseColor
            size: 30
        }
        Column {
            spacing: 2
            Text {
                anchors.right: parent.right
                visible: text !== ""
                text: detailView.detail.dueCountText || ""
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: detailView.detail.hasOverdue ? Theme.dangerText : Theme.secondaryText
            }
            Text {
                anchors.right: parent.right
                visible: text !== ""
                text: detailView.detail.doneCountText || ""
                font.pixelSize: 10
                color: Theme.secondaryText
            }
        }
    }

    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separatorLine }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        spacing: 6
        Repeater {
            model: [
                { text: "All", symbol: "line.3.horizontal.decrease.circle" },
                { text: "Upcoming", symbol: "clock" },
                { text: "Past Due", symbol: "exclamationmark.circle" },
                { text: "This Week", symbol: "calendar" },
                { text: "Completed", symbol: "checkmark.circle" }
            ]
            FilterChip {
                required property var modelData
                objectName: "detailChip_" + modelData.text
                text: modelData.text
                symbol: modelData.symbol
                tint: detailView.courseColor
                bordered: true
                active: detailView.controller.dueDateFilter === modelData.text
                onClicked: detailView.controller.setDueDateFilter(modelData.text)
            }
        }
        Item { Layout.fillWidth: true }
        AbstractButton {
            id: sortButton
            objectName: "sortMenuButton"
            readonly property var symbols: ({ "Soonest": "arrow.up", "Latest": "arrow.down", "Name": "textformat.abc", "Points": "star" })
            implicitWidth: sortRow.implicitWidth + 20
            implicitHeight: sortRow.implicitHeight + 10
            onClicked: sortMenu.open()
            background: Rectangle {
                radius: 6
                color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.04)
            }
            contentItem: Item {
                Row {
                    id: sortRow
                    anchors.centerIn: parent
                    spacing: 3
                    SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: sortButton.symbols[detailView.controller.sortOrder]; size: 10; color: Theme.secondaryText }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: detailView.controller.sortOrder; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.secondaryText }
                    SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "chevron.down"; size: 8; color: Theme.secondaryText }
                }
            }
            Menu {
                id: sortMenu
                objectName: "sortMenu"
                y: sortButton.height
                Repeater {
                    model: ["Soonest", "Latest", "Name", "Points"]
                    MenuItem {
                        required property string modelData
                        text: modelData
                        onTriggered: detailView.controller.setSortOrder(modelData)
                    }
                }
            }
        }
    }

    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separatorLine }

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: detailView.detail.isEmpty === true
        Column {
            anchors.centerIn: parent
            spacing: 12
            SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "tray"; size: 28; color: Theme.secondaryText; opacity: 0.3 }
            Text { text: qsTr("No assignments match filters"); font.pixelSize: 12; color: Theme.secondaryText }
        }
    }

    ListView {
        id: list
        objectName: "detailList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: detailView.detail.isEmpty !== true
        clip: true
        spacing: 4
        topMargin: 12
        bottomMargin: 12
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        model: detailView.controller.detailRows
        delegate: Loader {
            id: slot
            required property var model
            required property int index
            width: list.width - 24
            x: 12
            sourceComponent: model.kind === "assignment" ? rowComponent
                           : model.kind === "submittedHeader" ? submittedHeader : sectionHeader
            Component {
                id: sectionHeader
                SectionHeader { title: slot.model.title; count: slot.model.count }
            }
            Component {
                id: submittedHeader
                AbstractButton {
                    objectName: "submittedToggle"
                    implicitHeight: toggleRow.implicitHeight + 16
                    onClicked: detailView.controller.toggleSubmitted()
                    contentItem: Item {
                        RowLayout {
                            id: toggleRow
                            anchors.fill: parent
                            anchors.leftMargin: 16
                            anchors.rightMargin: 16
                            spacing: 6
                            SymbolIcon {
                                name: detailView.controller.showSubmitted ? "checkmark.circle.fill" : "checkmark.circle"
                                size: 11; color: Theme.secondaryText; opacity: 0.4
                            }
                            Text { text: slot.model.title; textFormat: Text.PlainText; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.secondaryText }
                            Item { Layout.fillWidth: true }
                            SymbolIcon {
                                name: "chevron.right"; size: 9; color: Theme.secondaryText; opacity: 0.25
                                rotation: detailView.controller.showSubmitted ? 90 : 0
                                Behavior on rotation { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
                            }
                        }
                    }
                }
            }
            Component {
                id: rowComponent
                AccordionAssignmentRow {
                    controller: detailView.controller
                    entry: slot.model
                    courseColor: detailView.courseColor
                }
            }
        }
    }
}
