// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.PracticeExam

// One question: top bar, the question with its choices, and the bottom bar with the streak, the
// keyboard hint and "Check Answer". Keys 1-4 and a-d pick a choice, Return submits.
FocusScope {
    id: root
    objectName: "questionView"
    required property PracticeExamViewModel vm
    property var question
    property string hoveredChoice: ""
    signal dismiss()

    Component.onCompleted: forceActiveFocus()
    onQuestionChanged: hoveredChoice = ""

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            if (root.vm.canSubmit)
                root.vm.submitAnswer()
            event.accepted = true
            return
        }
        if (event.text.length === 1 && "1234abcd".indexOf(event.text) >= 0) {
            root.vm.selectByKey(event.text)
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
                    spacing: 0

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.bottomMargin: 14
                        spacing: 8
                        Text {
                            text: "Q" + (root.question ? root.question.number : "")
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.Bold
                            color: Theme.accentText
                        }
                        DifficultyBadge { difficulty: root.question ? root.question.difficulty : 1 }
                        Text {
                            Layout.fillWidth: true
                            text: root.question ? root.question.topic : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.weight: Font.Medium
                            color: Theme.tertiaryText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                    MathTextView {
                        objectName: "questionText"
                        Layout.fillWidth: true
                        Layout.bottomMargin: 24
                        text: root.question ? root.question.text : ""
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        color: Theme.primaryText
                        lineSpacing: 4
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        visible: root.question && root.question.hasChoices
                        Repeater {
                            model: root.question ? root.question.choices : []
                            ChoiceButton {
                                required property var modelData
                                objectName: "choice_" + modelData.label
                                Layout.fillWidth: true
                                choice: modelData
                                isSelected: root.vm.selectedAnswer !== undefined && root.vm.selectedAnswer === modelData.label
                                isHovered: root.hoveredChoice === modelData.label
                                onSelect: root.vm.selectedAnswer = modelData.label
                                onHover: (entered) => root.hoveredChoice = entered ? modelData.label : ""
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
            spacing: 12

            Row {
                visible: root.vm.streak >= 2
                spacing: 4
                SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "flame.fill"; size: 12; color: ExamFormat.color("orange", Theme.isDark) }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.vm.streak + " streak"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.readableText(ExamFormat.color("orange", Theme.isDark))
                }
            }
            Item { Layout.fillWidth: true }
            Text {
                text: "Press 1–4 to select · Enter to submit"
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.faintText
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
            }
            Item { Layout.fillWidth: true }
            ExamButton {
                objectName: "checkAnswerButton"
                text: "Check Answer"
                symbol: "arrow.right"
                enabled: root.vm.canSubmit
                fill: enabled ? Theme.accent : Qt.alpha(Theme.primaryText, 0.06)
                foreground: enabled ? "white" : Theme.secondaryText
                shadowColor: enabled ? Qt.alpha(Theme.accent, 0.25) : "transparent"
                onClicked: root.vm.submitAnswer()
            }
        }
    }
}
