// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "demo-school/BigCourseDocuments.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace demoschool::bigcourse {

namespace {

const std::vector<std::string> &concepts()
{
    static const std::vector<std::string> list = {
        "the sample mean", "the standard deviation", "the sampling distribution", "a confidence interval",
        "the null hypothesis", "the p-value", "statistical power", "the standard error", "a z-score",
        "the t distribution", "the chi-square test", "linear regression", "the correlation coefficient",
        "the residual plot", "the central limit theorem", "a random sample", "the margin of error",
        "the effect size", "a Type I error", "a Type II error", "the median", "the interquartile range",
        "a boxplot", "a histogram", "the binomial model", "the normal curve", "an outlier",
        "the least squares line", "a two-sample test", "the rank-sum test",
    };
    return list;
}

const std::vector<std::string> &templates()
{
    static const std::vector<std::string> list = {
        "When we study {A}, we always ask how it depends on {B}.",
        "A common mistake is to confuse {A} with {B}; the worked example below keeps them apart.",
        "In the lab you will estimate {A} from data and compare it with {B}.",
        "The textbook defines {A} carefully, and the definition of {B} follows from it.",
        "Notice that {A} grows when the sample size grows, while {B} shrinks.",
        "For the exam, be ready to explain {A} in words and to compute {B} by hand.",
        "Software reports {A} directly, but you should still check {B} yourself.",
        "Think of {A} as a summary; {B} tells you how much to trust that summary.",
        "Our running example, the heights of 131 students, shows {A} and {B} side by side.",
        "Before reading the next section, write one sentence about {A} and one about {B}.",
    };
    return list;
}

std::string fill(const std::string &pattern, const std::string &a, const std::string &b)
{
    std::string out = pattern;
    out.replace(out.find("{A}"), 3, a);
    out.replace(out.find("{B}"), 3, b);
    return out;
}

std::string pdfEscape(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        if (c == '(' || c == ')' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::vector<std::string> wrap(const std::string &paragraph, size_t width)
{
    std::vector<std::string> lines;
    std::string line;
    size_t start = 0;
    while (start < paragraph.size()) {
        size_t end = paragraph.find(' ', start);
        if (end == std::string::npos)
            end = paragraph.size();
        const std::string word = paragraph.substr(start, end - start);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

std::uint32_t crc32(const std::string &data)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char ch : data)
        c = table[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put16(std::string &out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string &out, std::uint32_t v)
{
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// A ZIP archive with stored (uncompressed) entries, as some writers make them.
std::string storedZip(const std::vector<std::pair<std::string, std::string>> &entries)
{
    std::string out, central;
    for (const auto &[name, content] : entries) {
        const std::uint32_t crc = crc32(content);
        const auto offset = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);
        put32(out, crc);
        put32(out, static_cast<std::uint32_t>(content.size()));
        put32(out, static_cast<std::uint32_t>(content.size()));
        put16(out, static_cast<std::uint16_t>(name.size()));
        put16(out, 0);
        out += name;
        out += content;

        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, crc);
        put32(central, static_cast<std::uint32_t>(content.size()));
        put32(central, static_cast<std::uint32_t>(content.size()));
        put16(central, static_cast<std::uint16_t>(name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += name;
    }
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

std::string xmlEscape(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

void appendBigEndian(std::string &out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void appendChunk(std::string &png, const char *type, const std::string &data)
{
    appendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type) + data;
    png += typed;
    appendBigEndian(png, crc32(typed));
}

} // namespace

std::vector<std::string> prose(const std::string &topic, int seed, int paragraphs)
{
    const auto &c = concepts();
    const auto &t = templates();
    std::vector<std::string> out;
    for (int p = 0; p < paragraphs; ++p) {
        std::string paragraph = "This part of " + topic + " builds on what came before.";
        for (int s = 0; s < 6; ++s) {
            const size_t k = static_cast<size_t>(seed * 31 + p * 7 + s * 3);
            paragraph += " " + fill(t[k % t.size()], c[k % c.size()], c[(k * 5 + 11) % c.size()]);
        }
        out.push_back(std::move(paragraph));
    }
    return out;
}

std::string pdfDocument(const std::string &title, const std::vector<std::string> &paragraphs)
{
    constexpr size_t linesPerPage = 46;
    std::vector<std::vector<std::string>> pages(1);
    pages.back().push_back(title);
    pages.back().push_back("");
    for (const std::string &paragraph : paragraphs) {
        for (const std::string &line : wrap(paragraph, 88)) {
            if (pages.back().size() >= linesPerPage)
                pages.emplace_back();
            pages.back().push_back(line);
        }
        if (pages.back().size() < linesPerPage)
            pages.back().push_back("");
    }

    // Objects: 1 catalog, 2 pages, 3 font, then a page and its content stream per page.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (const auto &lines : pages) {
        std::string content = "BT /F1 11 Tf 60 740 Td 15 TL\n";
        for (const std::string &line : lines)
            content += "(" + pdfEscape(line) + ") Tj T*\n";
        content += "ET\n";
        const size_t pageObject = objects.size() + 1;
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(pageObject + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
        kids += std::to_string(pageObject) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";

    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t offset : offsets) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string docxDocument(const std::string &title, const std::vector<std::string> &paragraphs)
{
    std::string body = "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>" + xmlEscape(title) +
                       "</w:t></w:r></w:p>";
    for (const std::string &paragraph : paragraphs)
        body += "<w:p><w:r><w:t xml:space=\"preserve\">" + xmlEscape(paragraph) + "</w:t></w:r></w:p>";
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
        body + "</w:body></w:document>";
    return storedZip({
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
         "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {"word/document.xml", document},
    });
}

std::string pptxDocument(const std::string &title, const std::vector<std::string> &paragraphs)
{
    std::vector<std::pair<std::string, std::string>> entries = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
         "ContentType=\"application/xml\"/></Types>"},
    };
    const auto slide = [](const std::vector<std::string> &texts) {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:sld "
                          "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                          "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree>"
                          "<p:sp><p:txBody>";
        for (const std::string &text : texts)
            xml += "<a:p><a:r><a:t>" + xmlEscape(text) + "</a:t></a:r></a:p>";
        return xml + "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
    };
    int number = 1;
    entries.emplace_back("ppt/slides/slide1.xml", slide({title, "Introduction to Statistics"}));
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        ++number;
        const std::string &paragraph = paragraphs[i];
        const size_t cut = paragraph.find(". ");
        entries.emplace_back("ppt/slides/slide" + std::to_string(number) + ".xml",
                             slide({title + " (" + std::to_string(number) + ")", paragraph.substr(0, cut + 1)}));
        entries.emplace_back("ppt/notesSlides/notesSlide" + std::to_string(number) + ".xml",
                             slide({cut == std::string::npos ? paragraph : paragraph.substr(cut + 2)}));
    }
    return storedZip(entries);
}

std::string xlsxDocument()
{
    return storedZip({
        {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
        {"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook><sheets><sheet name=\"Grades\"/></sheets></workbook>"},
        {"xl/worksheets/sheet1.xml",
         "<?xml version=\"1.0\"?><worksheet><sheetData><row><c t=\"inlineStr\"><is><t>Student</t></is></c></row>"
         "</sheetData></worksheet>"},
    });
}

std::string htmlDocument(const std::string &title, const std::vector<std::string> &paragraphs)
{
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + xmlEscape(title) +
                       "</title></head><body><h1>" + xmlEscape(title) + "</h1>";
    for (const std::string &paragraph : paragraphs)
        html += "<p>" + xmlEscape(paragraph) + "</p>";
    return html + "</body></html>";
}

std::string markdownDocument(const std::string &title, const std::vector<std::string> &paragraphs)
{
    std::string md = "# " + title + "\n";
    for (size_t i = 0; i < paragraphs.size(); ++i)
        md += (i % 3 == 0 ? "\n## Part " + std::to_string(i / 3 + 1) + "\n\n" : "\n") + paragraphs[i] + "\n";
    return md;
}

std::string textDocument(const std::string &title, const std::vector<std::string> &paragraphs)
{
    std::string text = title + "\n" + std::string(title.size(), '=') + "\n";
    for (const std::string &paragraph : paragraphs)
        text += "\n" + paragraph + "\n";
    return text;
}

std::string csvDataset(int rows, int seed)
{
    std::string csv = "student,section,height_cm,hours_studied,exam_score\n";
    for (int r = 1; r <= rows; ++r) {
        const int k = r * 7919 + seed * 104729;
        csv += std::to_string(r) + "," + std::string(1, static_cast<char>('A' + k % 4)) + "," +
               std::to_string(150 + k % 45) + "." + std::to_string(k % 10) + "," + std::to_string(k % 21) + "," +
               std::to_string(40 + k % 61) + "\n";
    }
    return csv;
}

std::string pngImage(int side, int seed)
{
    std::string raw;
    for (int y = 0; y < side; ++y) {
        raw.push_back('\0');
        for (int x = 0; x < side; ++x) {
            const auto shade = static_cast<char>((x * 8 + y * 4 + seed * 40) & 0xFF);
            raw += std::string{shade, static_cast<char>(0x9c), static_cast<char>(0x8f)};
        }
    }
    std::string zlib = "\x78\x01";
    zlib.push_back('\x01');
    const auto len = static_cast<std::uint16_t>(raw.size());
    zlib.push_back(static_cast<char>(len & 0xFF));
    zlib.push_back(static_cast<char>(len >> 8));
    zlib.push_back(static_cast<char>(~len & 0xFF));
    zlib.push_back(static_cast<char>((~len >> 8) & 0xFF));
    zlib += raw;
    std::uint32_t a = 1, b = 0;
    for (const char ch : raw) {
        a = (a + static_cast<unsigned char>(ch)) % 65521;
        b = (b + a) % 65521;
    }
    appendBigEndian(zlib, (b << 16) | a);
    std::string header;
    appendBigEndian(header, static_cast<std::uint32_t>(side));
    appendBigEndian(header, static_cast<std::uint32_t>(side));
    header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string png = "\x89PNG\r\n\x1a\n";
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", zlib);
    appendChunk(png, "IEND", std::string());
    return png;
}

std::string videoBytes(size_t bytes)
{
    std::string video("\x00\x00\x00\x18" "ftypmp42\x00\x00\x00\x00mp42isom", 24);
    video.reserve(bytes);
    for (size_t i = 0; video.size() < bytes; ++i)
        video.push_back(static_cast<char>((i * 2654435761u) >> 24));
    return video;
}

} // namespace demoschool::bigcourse
