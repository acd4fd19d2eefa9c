// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import Vemparisto.Ui

// What dims the window under a sheet, a dialog or a floating card, the same in every one:
//   Overlay.modal: Backdrop {}
Rectangle {
    objectName: "backdrop"
    color: Theme.backdrop
}
