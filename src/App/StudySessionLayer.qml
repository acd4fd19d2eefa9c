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
    id: sessionLayer
    required property MainWindowController controller

    readonly property bool shown: controller.studySessionShown
    visible: panel.opacity > 0

    // The session covers the window beneath: a tooltip of its button (the one that opened the
    // session, still under the pointer) closes rather than staying over the session.
    onShownChanged: if (shown) ToolTip.toolTip.close()

    Rectangle {
        id: panel
        width: parent.width
        height: parent.height
        x: sessionLayer.shown ? 0 : sessionLayer.width
        opacity: sessionLayer.shown ? 1 : 0
        color: Theme.windowBackground

        Behavior on x {
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }
        Behavior on opacity {
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }

        // Keeps clicks from reaching the window beneath while the session is open; not while it
        // leaves, so the window answers at once.
        MouseArea {
            anchors.fill: parent
            enabled: sessionLayer.shown
            // The pointer's hovering stays with the session too: no control beneath shows a tooltip.
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: (wheel) => wheel.accepted = true
        }

        // The session's window, made for each session and gone with it.
        Loader {
            anchors.fill: parent
            active: sessionLayer.controller.hub.activeStudySessionVM !== null
            sourceComponent: StudySessionView {
                session: sessionLayer.controller.hub.activeStudySessionVM
                authManager: sessionLayer.controller.authManager
                themeSymbol: sessionLayer.controller.themeSymbolFor(Theme.themeMode)
                themeHelp: sessionLayer.controller.themeTooltipFor(Theme.themeMode)
                onCloseRequested: {
                    if (sessionLayer.shown)
                        sessionLayer.controller.closeStudySession()
                }
            }
        }
    }
}
