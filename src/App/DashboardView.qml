// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vemparisto
import Vemparisto.CanvasAuth
import Vemparisto.Ui
import Vemparisto.Calendar
import Vemparisto.Dashboard
import Vemparisto.StudyTools

// The main window: the sidebar and the selected tab's screen side by side, with the practice
// exam (99), the study session (100) and the first-run tour (101) stacked above them.
Item {
    id: root
    required property CanvasAuthManager authManager
    // Handed to the tabs by this name: a tab's own `controller` property would hide the id below.
    readonly property QtObject dashboardHub: controller.hub

    MainWindowController {
        id: controller
        authManager: root.authManager
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        DashboardToolbar {
            Layout.fillWidth: true
            controller: controller
            authManager: root.authManager
        }

        SyncErrorBanner {
            objectName: "syncErrorBanner"
            Layout.fillWidth: true
            message: controller.errorMessage
            onRetryRequested: controller.retrySync()
            onDismissRequested: controller.dismissError()
        }

        SplitView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            orientation: Qt.Horizontal

            SidebarView {
                id: sidebar
                SplitView.minimumWidth: 200
                SplitView.preferredWidth: 220
                SplitView.maximumWidth: 300
                selectedTab: controller.selectedTabIndex
                onTabPicked: (tab) => controller.selectTab(tab)
            }

            Item {
                id: detail
                SplitView.fillWidth: true

                NumberAnimation {
                    id: navigationFade
                    target: detail
                    property: "opacity"
                    from: 0
                    to: 1
                    duration: 150
                    easing.type: Easing.InOutQuad
                }
                Connections {
                    target: controller
                    function onTabNavigated() { navigationFade.restart() }
                }

                // Only the selected tab's screen exists; leaving a tab discards it.
                readonly property int tab: controller.selectedTabIndex
                readonly property bool showsSettingsScreen:
                    tab === 6 && controller.settingsScreenUrl.toString() !== ""

                onShowsSettingsScreenChanged: settingsScreen.update()
                Component.onCompleted: settingsScreen.update()

                Loader {
                    id: settingsScreen
                    anchors.fill: parent

                    function update() {
                        if (parent.showsSettingsScreen)
                            setSource(controller.settingsScreenUrl, { authManager: root.authManager })
                        else
                            source = ""
                    }
                }

                Loader {
                    anchors.fill: parent
                    active: !parent.showsSettingsScreen
                    sourceComponent: parent.tab === 0 ? assignmentsTab : parent.tab === 1 ? calendarTab
                                   : parent.tab === 2 ? courseMaterialTab
                                   : parent.tab === 3 ? studyToolsTab : parent.tab === 4 ? historyTab
                                   : parent.tab === 5 ? analyticsTab : placeholderTab
                }

                Component {
                    id: assignmentsTab
                    AssignmentsListView {
                        objectName: "assignmentsTab"
                        hub: root.dashboardHub
                    }
                }
                Component {
                    id: analyticsTab
                    AnalyticsView {
                        objectName: "analyticsTab"
                        hub: root.dashboardHub
                    }
                }
                Component {
                    id: courseMaterialTab
                    CourseMaterialView {
                        objectName: "courseMaterialTab"
                        hub: root.dashboardHub
                    }
                }
                Component {
                    id: calendarTab
                    AssignmentCalendarView {
                        objectName: "calendarTab"
                        hub: root.dashboardHub
                    }
                }
                Component {
                    id: studyToolsTab
                    StudyToolsView {
                        objectName: "studyToolsTab"
                        hub: root.dashboardHub
                    }
                }
                Component {
                    id: historyTab
                    HistoryView {
                        objectName: "historyTab"
                        hub: root.dashboardHub
                    }
                }
                Component {
                    id: placeholderTab
                    TabPlaceholderView { title: controller.tabTitle(controller.selectedTabIndex) }
                }
            }
        }
    }

    PracticeExamOverlay {
        anchors.fill: parent
        z: 99
        controller: controller
    }

    StudySessionLayer {
        anchors.fill: parent
        z: 100
        controller: controller
    }

    Loader {
        anchors.fill: parent
        z: 101
        active: controller.showOnboarding
        sourceComponent: OnboardingOverlay {
            rowLocator: tab => sidebar.rowItem(tab)
            onDismissed: controller.showOnboarding = false
        }
    }

    Popup {
        id: reAuthSheet
        anchors.centerIn: parent
        width: Math.min(700, root.width - 24)
        height: Math.min(650, root.height - 24)
        modal: true
        Overlay.modal: Backdrop {}
        closePolicy: Popup.NoAutoClose
        visible: root.authManager.sessionExpired
        padding: 0
        contentItem: Loader {
            active: reAuthSheet.visible
            sourceComponent: ReAuthSheetView {
                authManager: root.authManager
            }
        }
    }

    Component.onCompleted: controller.windowShown()
}
