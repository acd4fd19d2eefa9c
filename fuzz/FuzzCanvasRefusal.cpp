// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as a refused Canvas reply: the first byte picks the status, then "Name: value" header
// lines up to an empty line, then the body. Whatever comes back must be safe to act on: a wait of
// at most a day and never negative, and Canvas's message as one short line of plain text (it is
// shown to the student).
#include "Canvas/CanvasRefusal.h"
#include "FuzzCheck.h"
#include "Platform/Graphemes.h"

#include <cmath>

namespace {

void checkMessage(const std::optional<QString> &message, qsizetype maxCharacters)
{
    if (!message)
        return;
    FUZZ_CHECK(!message->isEmpty());
    FUZZ_CHECK(Graphemes::count(*message) <= std::max<qsizetype>(1, maxCharacters));
    for (const QChar c : *message)
        FUZZ_CHECK(c == u' ' || !(c.isSpace() || c.category() == QChar::Other_Control));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static constexpr int statuses[] = {401, 403, 404, 429, 500, 503, 400, 422};
    if (size == 0)
        return 0;
    HttpResponse response;
    response.status = statuses[data[0] % std::size(statuses)];
    const QByteArray rest = Fuzz::bytes(data + 1, size - 1);
    const qsizetype end = rest.indexOf("\n\n");
    const QByteArray head = end < 0 ? rest : rest.left(end);
    response.body = end < 0 ? QByteArray() : rest.mid(end + 2);
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            response.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }

    static const QDateTime now = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
    const CanvasRefusal refusal = CanvasRefusal::read(response, now);
    if (refusal.retryAfter) {
        FUZZ_CHECK(refusal.retryAfter->count() >= 0);
        FUZZ_CHECK(*refusal.retryAfter <= std::chrono::hours(24));
    }
    if (response.status == 429)
        FUZZ_CHECK(refusal.meaning == CanvasRefusal::Meaning::throttled);
    if (const auto remaining = CanvasRefusal::remainingBudget(response))
        FUZZ_CHECK(std::isfinite(*remaining));
    checkMessage(CanvasRefusal::canvasMessage(response.body), 200);
    checkMessage(CanvasRefusal::canvasMessage(response.body, 5), 5);
    return 0;
}
