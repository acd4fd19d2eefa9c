// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.PracticeExam

// After an answer: right or wrong, the marked choices, the correct answer, the explanation and
// the time taken. Return does what the next button does.
FocusScope {
    objectName: "feedbackView"
    id: root
    required property PracticeExamViewModel vm
    property var question
    property var userAnswer
    signal dismiss()

    readonly property bool correct: userAnswer ? userAnswer.isCorrect : false
    readonly property color tint: ExamFormat.color(correct ? "green" : "red", Theme.isDark)
    readonly property color green: ExamFormat.color("green", Theme.isDark)
    // The same colours as text: deep enough to read on their washes.
    readonly property color tintText: Theme.readableText(tint)
    readonly property color greenText: Theme.readableText(green)
    readonly property bool isLast: vm.currentQuestionIndex >= vm.totalQuestions - 1

    Component.onCompleted: forceActiveFocus()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            root.vm.nextQuestion()
            event.accepted = true
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ExamTopBar {
            Layout.fillWidth: true
            vm: root.vm
            currentIndex: root.vm.currentQuestionIndex
            total: root.vm.totalQuestions
            onQuit: root.dismiss()
        }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            Item {
                width: scroller.availableWidth
                implicitHeight: column.implicitHeight + 14 + 24

                ColumnLayout {
                    id: column
                    x: Math.max((parent.width - width) / 2, 0)
                    y: 14
                    width: Math.min(parent.width - 64, 660)
                    spacing: 16

                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: header.implicitHeight + 28
                        radius: 12
                        color: Qt.alpha(root.tint, 0.05)
                        border.width: 1
                        border.color: Qt.alpha(root.tint, 0.15)
                        RowLayout {
                            id: header
                            anchors.fill: parent
                            anchors.margins: 14
                            spacing: 12
                            Rectangle {
                                implicitWidth: 44
                                implicitHeight: 44
                                radius: 22
                                color: Qt.alpha(root.tint, 0.1)
                                SymbolIcon {
                                    anchors.centerIn: parent
                                    name: root.correct ? "checkmark" : "xmark"
                                    size: 18
                                    color: root.tint
                                }
                            }
                            ColumnLayout {
                                spacing: 2
                                Text {
                                    objectName: "feedbackTitle"
                                    text: ExamFormat.feedbackTitle(root.correct, root.question ? root.question.number : 0)
                                    textFormat: Text.PlainText
                                    font.pixelSize: 17
                                    font.weight: Font.Bold
                                    color: root.tintText
                                }
                                Row {
                                    visible: root.correct && root.vm.streak >= 2
                                    spacing: 4
                                    SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "flame.fill"; size: 12; color: ExamFormat.color("orange", Theme.isDark) }
                                    Text {
                                        text: root.vm.streak + " in a row!"
                                        textFormat: Text.PlainText
                                        font.pixelSize: 13
                                        font.weight: Font.DemiBold
                                        color: Theme.readableText(ExamFormat.color("orange", Theme.isDark))
                                    }
                                }
                            }
                            Item { Layout.fillWidth: true }
                        }
                    }

                    MathTextView {
                        Layout.fillWidth: true
                        text: root.question ? root.question.text : ""
                        font.pixelSize: 14
                        color: Theme.secondaryText
                        lineSpacing: 3
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        visible: root.question && root.question.hasChoices
                        Repeater {
                            model: root.question ? root.question.choices : []
                            FeedbackChoiceRow {
                                required property var modelData
                                Layout.fillWidth: true
                                choice: modelData
                                isCorrect: ExamFormat.sameAnswer(modelData.label, root.question.correctAnswer)
                                wasWrong: root.userAnswer && !root.userAnswer.isCorrect
                                          && ExamFormat.sameAnswer(modelData.label, root.userAnswer.selectedAnswer)
                            }
                        }
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: answerRow.implicitHeight + 24
                        radius: 10
                        color: Qt.alpha(root.green, 0.06)
                        border.width: 1
                        border.color: Qt.alpha(root.green, 0.15)
                        RowLayout {
                            id: answerRow
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 8
                            SymbolIcon { name: "checkmark.circle.fill"; size: 14; color: root.green }
                            Text {
                                objectName: "correctAnswerLine"
                                Layout.fillWidth: true
                                text: "Correct answer: " + ExamFormat.answerDisplayText(root.question, root.question ? root.question.correctAnswer : "")
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: root.greenText
                            }
                        }
                    }

                    Rectangle {
                        readonly property color yellow: ExamFormat.color("yellow", Theme.isDark)
                        Layout.fillWidth: true
                        implicitHeight: explanation.implicitHeight + 28
                        radius: 12
                        color: Qt.alpha(yellow, 0.03)
                        border.width: 1
                        border.color: Qt.alpha(yellow, 0.12)
                        ColumnLayout {
                            id: explanation
                            anchors.fill: parent
                            anchors.margins: 14
                            spacing: 8
                            Row {
                                spacing: 6
                                SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "lightbulb.fill"; size: 13; color: explanation.parent.yellow }
                                Text {
                                    text: "Explanation"
                                    textFormat: Text.PlainText
                                    font.pixelSize: 14
                                    font.weight: Font.DemiBold
                                    color: Theme.primaryText
                                }
                            }
                            MathTextView {
                                Layout.fillWidth: true
                                text: root.question ? root.question.explanation : ""
                                font.pixelSize: 13
                                color: Qt.alpha(Theme.primaryText, 0.85)
                                lineSpacing: 4
                            }
                        }
                    }
                }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separatorLine }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            Text {
                text: "Answered in " + ExamFormat.wholeSeconds(root.userAnswer ? root.userAnswer.timeSpent : 0)
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.secondaryText
            }
            Item { Layout.fillWidth: true }
            ExamButton {
                objectName: "nextButton"
                text: root.isLast ? "See Results" : "Next Question"
                symbol: root.isLast ? "chart.bar.fill" : "arrow.right"
                shadowColor: Qt.alpha(Theme.accent, 0.25)
                onClicked: root.vm.nextQuestion()
            }
        }
    }
}
