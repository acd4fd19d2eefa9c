// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as a plain-text course file and as RTF.
#include "FuzzCheck.h"
#include "Ingestion/Parsers/PlainTextParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const PlainTextParser parser({QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("rtf")}, {});
    const QByteArray input = Fuzz::bytes(data, size);
    if (const auto text = parser.parse(input, QStringLiteral("notes.txt")))
        FUZZ_CHECK(!text->isEmpty() && *text == text->trimmed());
    (void)parser.parse(input, QStringLiteral("notes.rtf"));
    return 0;
}
