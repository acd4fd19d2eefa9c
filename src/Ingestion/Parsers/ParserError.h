// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// The failure of a document parser; every case has one user-facing message.
struct ParserError
{
    enum class Kind {
        unsupportedFormat,
        corruptedData,
        zipExtractionFailed,
        xmlParsingFailed,
        emptyContent,
        noTextLayer, // a PDF whose pages are only pictures, as a scanner makes them
        cancelled,   // the caller stopped the parse
    };

    Kind kind;
    QString detail; // empty for emptyContent, noTextLayer and cancelled

    static ParserError unsupportedFormat(QString detail) { return {Kind::unsupportedFormat, std::move(detail)}; }
    static ParserError corruptedData(QString detail) { return {Kind::corruptedData, std::move(detail)}; }
    static ParserError zipExtractionFailed(QString detail) { return {Kind::zipExtractionFailed, std::move(detail)}; }
    static ParserError xmlParsingFailed(QString detail) { return {Kind::xmlParsingFailed, std::move(detail)}; }
    static ParserError emptyContent() { return {Kind::emptyContent, {}}; }
    static ParserError noTextLayer() { return {Kind::noTextLayer, {}}; }
    static ParserError cancelled() { return {Kind::cancelled, {}}; }

    QString message() const;
    bool operator==(const ParserError &) const = default;
};
