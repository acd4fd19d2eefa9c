// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto.Ui
import Vemparisto.PracticeExam

// Generation failed: what went wrong, "Try Again" (back to the tools) and "Cancel".
Item {
    id: root
    required property PracticeExamViewModel vm
    property string message
    signal dismiss()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 400)
        spacing: 20
        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "exclamationmark.triangle.fill"
            size: 40
            color: ExamFormat.color("orange", Theme.isDark)
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Couldn't Generate Exam"
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Theme.primaryText
        }
        Text {
            objectName: "errorMessage"
            Layout.fillWidth: true
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 13
            color: Theme.secondaryText
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            Button {
                objectName: "tryAgainButton"
                text: "Try Again"
                highlighted: true
                padding: 8
                onClicked: root.vm.reset()
            }
            Button {
                objectName: "cancelButton"
                text: "Cancel"
                padding: 8
                onClicked: root.dismiss()
            }
        }
    }
}
