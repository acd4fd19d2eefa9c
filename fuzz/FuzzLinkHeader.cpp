// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as a reply's headers, one "Name: value" a line, and as the text of one Link header.
// A next-page address that comes out is always an absolute http(s) address with a host: the
// client follows it with the student's credentials.
#include "Canvas/CanvasPagination.h"
#include "FuzzCheck.h"

namespace {

void checkAddress(const std::expected<std::optional<QUrl>, CanvasPaginationError> &next)
{
    if (!next || !*next)
        return;
    const QUrl &url = **next;
    FUZZ_CHECK(url.isValid());
    FUZZ_CHECK(!url.isRelative());
    FUZZ_CHECK(!url.host().isEmpty());
    FUZZ_CHECK(url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = Fuzz::bytes(data, size);
    checkAddress(CanvasPagination::parseNextLinkHeader(QString::fromUtf8(input)));

    HttpResponse response;
    response.status = 200;
    for (const QByteArray &line : input.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            response.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    checkAddress(CanvasPagination::parseNextLink(response));
    return 0;
}
