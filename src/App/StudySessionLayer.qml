// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto
import Vemparisto.Ui
import Vemparisto.Tutor.Window

// The study session's layer: it enters from the trailing edge with a fade while the hub holds
// an open session, and leaves the same way when closed.
Item {
    id: layer
    required property MainWindowController controller

    readonly property bool shown: controller.studySessionShown
    visible: panel.opacity > 0

    Rectangle {
        id: panel
        width: parent.width
        height: parent.height
        x: layer.shown ? 0 : layer.width
        opacity: layer.shown ? 1 : 0
        color: Theme.windowBackground

        Behavior on x {
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }
        Behavior on opacity {
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }

        // Keeps clicks from reaching the window beneath.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: (wheel) => wheel.accepted = true
        }

        // The session's window, made for each session and gone with it.
        Loader {
            anchors.fill: parent
            active: layer.controller.hub.activeStudySessionVM !== null
            sourceComponent: StudySessionView {
                session: layer.controller.hub.activeStudySessionVM
                authManager: layer.controller.authManager
                themeSymbol: layer.controller.themeSymbolFor(Theme.themeMode)
                themeHelp: layer.controller.themeTooltipFor(Theme.themeMode)
                onCloseRequested: {
                    if (layer.shown)
                        layer.controller.closeStudySession()
                }
            }
        }
    }
}
