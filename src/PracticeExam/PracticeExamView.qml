// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui
import Vemparisto.PracticeExam

// The exam screen: exactly one screen for the view model's phase, on the window background.
Rectangle {
    id: root
    required property PracticeExamViewModel vm
    signal dismiss()

    color: Theme.windowBackground

    readonly property string phase: vm.phaseName

    // Quitting an attempt under way throws it away: asked first.
    function quit() {
        if (root.vm.quitAsks)
            quitQuestion.open()
        else
            root.dismiss()
    }

    Loader {
        id: screen
        anchors.fill: parent
        focus: true
        sourceComponent: {
            switch (root.phase) {
            case "generating": return generating
            case "ready": return root.vm.exam !== undefined ? ready : null
            case "question": return root.vm.currentQuestion !== undefined ? question : null
            case "feedback": return root.vm.currentQuestion !== undefined ? feedback : null
            case "results": return root.vm.examResults !== undefined ? results : null
            case "error": return error
            }
            return null
        }
    }

    Component {
        id: generating
        GeneratingView { progress: root.vm.generationProgress; onCancel: root.dismiss() }
    }
    Component {
        id: ready
        ExamReadyView { vm: root.vm; exam: root.vm.exam; onDismiss: root.dismiss() }
    }
    Component {
        id: question
        QuestionView { vm: root.vm; question: root.vm.currentQuestion; onDismiss: root.quit() }
    }
    Component {
        id: feedback
        FeedbackView { vm: root.vm; question: root.vm.currentQuestion; userAnswer: root.vm.lastAnswer; onDismiss: root.quit() }
    }
    Component {
        id: results
        ResultsView { vm: root.vm; results: root.vm.examResults; isRetry: root.vm.isRetryMode; onDismiss: root.dismiss() }
    }
    Component {
        id: error
        ErrorView { vm: root.vm; message: root.vm.errorMessage; onDismiss: root.dismiss() }
    }

    ConfirmationDialog {
        id: quitQuestion
        objectName: "quitQuestion"
        texts: root.vm.quitConfirmation
        onConfirmed: root.dismiss()
        // The question takes the keys again.
        onClosed: if (screen.item) screen.item.forceActiveFocus()
    }
}
