// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto

// The menu commands' keyboard shortcuts. A shortcut whose item is hidden is disabled.
Item {
    id: shortcuts
    required property AppCommands commands

    Shortcut { sequence: "Ctrl+Q"; context: Qt.ApplicationShortcut; onActivated: Qt.quit() }
    Shortcut { sequence: "Ctrl+1"; enabled: shortcuts.commands.navigationEnabled; onActivated: shortcuts.commands.navigate(0) }
    Shortcut { sequence: "Ctrl+2"; enabled: shortcuts.commands.navigationEnabled; onActivated: shortcuts.commands.navigate(1) }
    Shortcut { sequence: "Ctrl+3"; enabled: shortcuts.commands.navigationEnabled; onActivated: shortcuts.commands.navigate(2) }
    Shortcut { sequence: "Ctrl+4"; enabled: shortcuts.commands.navigationEnabled; onActivated: shortcuts.commands.navigate(3) }
    Shortcut { sequence: "Ctrl+5"; enabled: shortcuts.commands.navigationEnabled; onActivated: shortcuts.commands.navigate(5) }
    Shortcut { sequence: "Ctrl+6"; enabled: shortcuts.commands.navigationEnabled; onActivated: shortcuts.commands.navigate(6) }
    Shortcut { sequence: "Ctrl+7"; enabled: shortcuts.commands.navigationEnabled; onActivated: shortcuts.commands.navigate(4) }
    Shortcut {
        sequence: "Ctrl+R"
        enabled: shortcuts.commands.syncDataEnabled
        onActivated: shortcuts.commands.syncData()
    }
    Shortcut {
        sequence: "Ctrl+Shift+G"
        enabled: shortcuts.commands.syncGoogleCalendarEnabled
        onActivated: shortcuts.commands.syncGoogleCalendar()
    }
}
