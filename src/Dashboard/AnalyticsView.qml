// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Vemparisto.Ui
import Vemparisto.Dashboard

// The Analytics tab: study time (today, week, streak, the last seven days), overall
// performance, a grade bar per course, a completion ring per course and the upcoming workload.
// Without courses it offers "Sync Now".
ScrollView {
    id: root
    objectName: "analyticsView"
    // The dashboard hub (DashboardViewModel).
    property alias hub: analytics.hub
    readonly property alias controller: analytics
    readonly property var figures: analytics.figures

    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AsNeeded

    AnalyticsController { id: analytics }

    ColumnLayout {
        width: root.availableWidth
        spacing: 24

        Text {
            Layout.leftMargin: 16
            Layout.topMargin: 16
            text: qsTr("Analytics")
            font: Theme.pageTitle
            color: Theme.primaryText
        }

        ColumnLayout {
            objectName: "analyticsEmpty"
            visible: !analytics.hasCourses
            Layout.fillWidth: true
            Layout.topMargin: 60
            spacing: 16
            SymbolIcon { Layout.alignment: Qt.AlignHCenter; name: "chart.bar"; size: 48; color: Theme.secondaryText }
            Text { Layout.alignment: Qt.AlignHCenter; text: qsTr("No data to analyze yet"); font.pixelSize: Theme.title2Size; color: Theme.primaryText }
            Text { Layout.alignment: Qt.AlignHCenter; text: qsTr("Sync your Canvas data to see analytics."); color: Theme.secondaryText }
            Button { Layout.alignment: Qt.AlignHCenter; objectName: "syncNow"; text: qsTr("Sync Now"); onClicked: analytics.syncNow() }
        }

        Section {
            title: qsTr("Canvas Study Time")
            GridLayout {
                Layout.fillWidth: true
                columns: 3
                columnSpacing: 12
                rowSpacing: 12
                AnalyticsStatCard { Layout.fillWidth: true; Layout.preferredWidth: 10; title: "Today"; value: root.figures.today || ""; icon: "clock" }
                AnalyticsStatCard { Layout.fillWidth: true; Layout.preferredWidth: 10; title: "This Week"; value: root.figures.week || ""; icon: "calendar" }
                AnalyticsStatCard {
                    Layout.fillWidth: true; Layout.preferredWidth: 10
                    title: "Streak"; value: root.figures.streak || ""; icon: "flame"
                    tint: root.figures.streakHot ? Theme.systemOrange : Theme.secondaryText
                }
            }
            Card {
                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 8
                    Text { text: qsTr("Past 7 Days"); font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.secondaryText }
                    RowLayout {
                        objectName: "weekChart"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 100
                        spacing: 8
                        Repeater {
                            model: analytics.chart
                            ColumnLayout {
                                required property var modelData
                                Layout.fillWidth: true
                                Layout.preferredWidth: 10
                                Layout.alignment: Qt.AlignBottom
                                spacing: 4
                                Rectangle {
                                    objectName: "dayBar"
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: modelData.height
                                    radius: 3
                                    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, modelData.strong ? 0.7 : 0.1)
                                }
                                Text {
                                    Layout.alignment: Qt.AlignHCenter
                                    text: modelData.label
                                    textFormat: Text.PlainText
                                    font.pixelSize: 9
                                    color: Theme.secondaryText
                                }
                            }
                        }
                    }
                }
                implicitHeight: 150
            }
        }

        Section {
            title: qsTr("Overall Performance")
            GridLayout {
                Layout.fillWidth: true
                columns: 4
                columnSpacing: 12
                AnalyticsStatCard { Layout.fillWidth: true; Layout.preferredWidth: 10; title: "Average"; value: root.figures.average || ""; icon: "chart.line.uptrend.xyaxis" }
                AnalyticsStatCard { Layout.fillWidth: true; Layout.preferredWidth: 10; title: "Courses"; value: root.figures.courses || ""; icon: "book" }
                AnalyticsStatCard { Layout.fillWidth: true; Layout.preferredWidth: 10; title: "Submitted"; value: root.figures.submitted || ""; icon: "checkmark.circle" }
                AnalyticsStatCard {
                    Layout.fillWidth: true; Layout.preferredWidth: 10
                    title: "Past Due"; value: root.figures.pastDue || ""; icon: "exclamationmark.triangle"
                    tint: root.figures.pastDueAlert ? Theme.dangerText : Theme.secondaryText
                }
            }
        }

        Section {
            title: qsTr("Grade Breakdown")
            Card {
                implicitHeight: grades.implicitHeight + 32
                ColumnLayout {
                    id: grades
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 8
                    Repeater {
                        model: analytics.grades
                        GradeBarRow {
                            required property var model
                            Layout.fillWidth: true
                            courseName: model.courseName
                            hasScore: model.hasScore
                            score: model.score
                            fraction: model.fraction
                            grade: model.grade
                        }
                    }
                }
            }
        }

        Section {
            title: qsTr("Assignment Completion")
            Card {
                implicitHeight: 120
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 16
                    Repeater {
                        model: analytics.completions
                        ColumnLayout {
                            required property var model
                            objectName: "completionRing"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 10
                            spacing: 8
                            Item {
                                Layout.alignment: Qt.AlignHCenter
                                implicitWidth: 60
                                implicitHeight: 60
                                Shape {
                                    anchors.fill: parent
                                    layer.enabled: true
                                    layer.samples: 4
                                    ShapePath {
                                        strokeColor: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.2)
                                        strokeWidth: 6
                                        fillColor: "transparent"
                                        PathAngleArc { centerX: 30; centerY: 30; radiusX: 27; radiusY: 27; startAngle: 0; sweepAngle: 360 }
                                    }
                                    ShapePath {
                                        strokeColor: model.submitted > 0 ? Theme.accent : "transparent"
                                        strokeWidth: 6
                                        fillColor: "transparent"
                                        capStyle: ShapePath.RoundCap
                                        PathAngleArc {
                                            centerX: 30; centerY: 30; radiusX: 27; radiusY: 27
                                            startAngle: -90; sweepAngle: 360 * model.submitted / Math.max(1, model.total)
                                        }
                                    }
                                }
                                Text {
                                    anchors.centerIn: parent
                                    text: model.submitted + "/" + model.total
                                    font.pixelSize: Theme.caption2Size
                                    font.bold: true
                                    color: Theme.primaryText
                                }
                            }
                            Text {
                                Layout.alignment: Qt.AlignHCenter
                                Layout.maximumWidth: parent.width
                                text: model.label
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.caption2Size
                                color: Theme.secondaryText
                            }
                        }
                    }
                }
            }
        }

        Section {
            title: qsTr("Upcoming Workload")
            Card {
                implicitHeight: workloadRow.implicitHeight + 32
                RowLayout {
                    id: workloadRow
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 16
                    WorkloadCard { Layout.fillWidth: true; label: "This Week"; count: root.figures.thisWeek || 0 }
                    WorkloadCard { Layout.fillWidth: true; label: "Next Week"; count: root.figures.nextWeek || 0 }
                    WorkloadCard { Layout.fillWidth: true; label: "Later"; count: root.figures.later || 0 }
                }
            }
        }

        Item { Layout.preferredHeight: 16 }
    }

    component Section: ColumnLayout {
        property string title
        default property alias rows: body.data
        visible: analytics.hasCourses
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        spacing: 12
        Text { text: parent.title; font: Theme.cardTitle; color: Theme.primaryText }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 12
        }
    }

    component Card: Rectangle {
        Layout.fillWidth: true
        radius: 12
        color: Theme.cardBackground
        border.width: 1
        border.color: Theme.separatorLine
    }
}
