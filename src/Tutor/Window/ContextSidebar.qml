// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Tutor.Window

// The list of what the tutor reads: the current page and the page's links.
Item {
    id: sidebar
    required property StudySessionViewModel session
}
