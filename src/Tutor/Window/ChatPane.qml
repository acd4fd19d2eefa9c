// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Tutor.Window

// The tutor's chat below the pane header.
Item {
    id: pane
    required property StudySessionViewModel session
}
