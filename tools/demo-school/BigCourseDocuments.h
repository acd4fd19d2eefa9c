// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Documents of the big course: prose about statistics generated deterministically, written as
// multi-page PDFs, Word and PowerPoint files, HTML, Markdown, plain text and CSV.
#pragma once

#include <string>
#include <vector>

namespace demoschool::bigcourse {

// `paragraphs` paragraphs of statistics prose on `topic`, varied by `seed`.
std::vector<std::string> prose(const std::string &topic, int seed, int paragraphs);

// A PDF with a text layer: the paragraphs laid out over as many US Letter pages as they need.
std::string pdfDocument(const std::string &title, const std::vector<std::string> &paragraphs);
// A Word document (stored ZIP) with a heading and the paragraphs.
std::string docxDocument(const std::string &title, const std::vector<std::string> &paragraphs);
// A PowerPoint deck (stored ZIP): one slide per paragraph group, with speaker notes.
std::string pptxDocument(const std::string &title, const std::vector<std::string> &paragraphs);
// A spreadsheet-shaped ZIP no parser reads.
std::string xlsxDocument();
std::string htmlDocument(const std::string &title, const std::vector<std::string> &paragraphs);
std::string markdownDocument(const std::string &title, const std::vector<std::string> &paragraphs);
std::string textDocument(const std::string &title, const std::vector<std::string> &paragraphs);
std::string csvDataset(int rows, int seed);
// A PNG of `side` x `side` pixels.
std::string pngImage(int side, int seed);
// About `bytes` bytes that look like an MP4 video (a header and filler).
std::string videoBytes(size_t bytes);

} // namespace demoschool::bigcourse
