// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasFailure.h"
#include "Platform/NetworkSession.h"

#include <QUrl>
#include <expected>
#include <optional>

namespace CanvasPagination {

// The following page's address from a reply's "Link" header: nothing when no part names
// rel="next" (in any case, alone or among other relation types such as rel="next last"); a
// failure when the part that does holds no usable absolute http(s) address. Bookmark addresses
// ("page=bookmark:…") are taken as they are; a listing needs no "last" link.
// Only a comma that starts a new link-value ("<" follows) separates links, so an address such as
// "<…?page=bookmark:a,b>" is not cut in two.
std::expected<std::optional<QUrl>, CanvasPaginationError> parseNextLink(const HttpResponse &response);

// The same, from the header's text (empty when the reply had none).
std::expected<std::optional<QUrl>, CanvasPaginationError> parseNextLinkHeader(const QString &linkHeader);

} // namespace CanvasPagination
