// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// The scripts the study browser runs inside Canvas pages, bundled as resources and called with
// the document viewers' host fragments. All run in the application's own script world.
namespace PageScripts {

// Returns the page's text, title, address and any file download address (one object).
const QString &pageTextScript();
// Returns up to 30 { href, text } links of the page's content.
const QString &linkExtractionScript();
// The user script installed in every page's main frame: the web channel client and the
// observer that reports file-preview overlays to "canvasOverlay".
const QString &overlayObserverScript();

} // namespace PageScripts
