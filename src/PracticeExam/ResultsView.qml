// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.PracticeExam

// The end of an attempt: score ring and grade, figures, the topic breakdown, the missed
// questions, and the ways on (retry the missed ones, a new exam, done).
ColumnLayout {
    id: root
    required property PracticeExamViewModel vm
    property var results
    property bool isRetry: false
    signal dismiss()

    readonly property int missedCount: results ? results.missed.length : 0
    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.topMargin: 6
        Layout.bottomMargin: 6
        Rectangle {
            objectName: "doneButton"
            implicitWidth: doneRow.implicitWidth + 16
            implicitHeight: doneRow.implicitHeight + 8
            radius: 6
            color: Qt.alpha(Theme.primaryText, 0.04)
            Row {
                id: doneRow
                anchors.centerIn: parent
                spacing: 4
                SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "xmark"; size: 11; color: Theme.secondaryText }
                Text { anchors.verticalCenter: parent.verticalCenter; text: "Done"; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.secondaryText }
            }
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.dismiss() }
        }
        Item { Layout.fillWidth: true }
        Text {
            text: root.isRetry ? "Retry Results" : "Exam Complete"
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: Theme.primaryText
        }
        Item { Layout.fillWidth: true }
        Item { implicitWidth: 50 }
    }
    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separatorLine }

    ScrollView {
        id: scroller
        Layout.fillWidth: true
        Layout.fillHeight: true
        contentWidth: availableWidth
        clip: true

        Item {
            width: scroller.availableWidth
            implicitHeight: column.implicitHeight + 16 + 28

            ColumnLayout {
                id: column
                x: 28
                y: 16
                width: parent.width - 56
                spacing: 28

                ScoreCircle {
                    Layout.alignment: Qt.AlignHCenter
                    percentage: root.results ? root.results.percentage : 0
                    grade: root.results ? root.results.letterGrade : "F"
                }

                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: 660
                    Layout.preferredWidth: Math.min(column.width, 660)
                    spacing: 12
                    ResultStatCard {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        icon: "checkmark.circle.fill"
                        value: root.results ? root.results.correctCount + "/" + root.results.totalQuestions : ""
                        label: "Correct"
                        objectName: "statCorrect"
                        tint: ExamFormat.color("green", Theme.isDark)
                    }
                    ResultStatCard {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        icon: "clock.fill"
                        value: ExamFormat.formatTime(root.results ? root.results.totalTime : 0)
                        label: "Total Time"
                        objectName: "statTotalTime"
                        tint: ExamFormat.color("blue", Theme.isDark)
                    }
                    ResultStatCard {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        icon: "timer"
                        value: ExamFormat.averageTime(root.results ? root.results.totalTime : 0, root.results ? root.results.totalQuestions : 0)
                        label: "Avg/Question"
                        objectName: "statAverage"
                        tint: ExamFormat.color("purple", Theme.isDark)
                    }
                    ResultStatCard {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        visible: root.vm.bestStreak >= 2
                        icon: "flame.fill"
                        value: String(root.vm.bestStreak)
                        label: "Best Streak"
                        objectName: "statStreak"
                        tint: ExamFormat.color("orange", Theme.isDark)
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    visible: root.results && root.results.topics.length > 0
                    spacing: 12
                    Text { text: "Topic Breakdown"; textFormat: Text.PlainText; font.pixelSize: 16; font.weight: Font.DemiBold; color: Theme.primaryText }
                    Repeater {
                        model: root.results ? root.results.topics : []
                        TopicResultRow {
                            required property var modelData
                            Layout.fillWidth: true
                            result: modelData
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    visible: root.missedCount > 0
                    spacing: 12
                    RowLayout {
                        Layout.fillWidth: true
                        Text { text: "Questions to Review"; textFormat: Text.PlainText; font.pixelSize: 16; font.weight: Font.DemiBold; color: Theme.primaryText }
                        Item { Layout.fillWidth: true }
                        Text {
                            text: root.missedCount + " missed"
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: Theme.readableText(ExamFormat.color("red", Theme.isDark))
                        }
                    }
                    Repeater {
                        model: root.results ? root.results.missed : []
                        MissedQuestionRow {
                            required property var modelData
                            Layout.fillWidth: true
                            question: modelData
                            userAnswer: root.results.answerFor(modelData.id)
                        }
                    }
                }

                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 12
                    ExamButton {
                        objectName: "retryMissedButton"
                        visible: root.missedCount > 0
                        text: "Retry Missed (" + root.missedCount + ")"
                        symbol: "arrow.counterclockwise"
                        symbolSize: 13
                        symbolFirst: true
                        verticalPadding: 11
                        // The light appearance's deeper orange in both: white text reads on it.
                        fill: ExamFormat.color("orange", false)
                        onClicked: root.vm.retryMissed()
                    }
                    ExamButton {
                        objectName: "newExamButton"
                        text: "New Exam"
                        symbol: "plus"
                        symbolSize: 13
                        symbolFirst: true
                        verticalPadding: 11
                        onClicked: root.vm.reset()
                    }
                }
                Item { implicitHeight: 20 }
            }
        }
    }
}
