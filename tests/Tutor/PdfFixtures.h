// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Small PDFs made on the spot: one with a text layer, and a scan (pages that are only a picture
// of printed lines, as a scanner makes them).

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>

#include <functional>

namespace PdfFixtures {

inline QByteArray writePdf(int pages, const std::function<void(QPainter &, QPdfWriter &, int page)> &draw,
                           QPageSize size = QPageSize(QPageSize::Letter))
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(size);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF());
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        draw(painter, writer, page);
    }
    painter.end();
    return buffer.data();
}

// Each page holds `lines` as real text (a text layer).
inline QByteArray textPdf(const QStringList &lines, int pages = 1)
{
    return writePdf(pages, [&lines](QPainter &painter, QPdfWriter &, int) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        painter.setFont(font);
        int y = 72;
        for (const QString &line : lines) {
            painter.drawText(72, y, line);
            y += 24;
        }
    });
}

// A page image of printed lines at about 200 dpi: black on white, large enough to read well.
inline QImage printedPage(const QStringList &lines)
{
    QImage image(1700, 2200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(44);
    painter.setFont(font);
    painter.setPen(Qt::black);
    int y = 200;
    for (const QString &line : lines) {
        painter.drawText(150, y, line);
        y += 90;
    }
    painter.end();
    return image;
}

// Pages that are only pictures: no text layer at all.
inline QByteArray scannedPdf(const QList<QStringList> &pages)
{
    return writePdf(int(pages.size()), [&pages](QPainter &painter, QPdfWriter &writer, int page) {
        const QImage image = printedPage(pages.at(page));
        painter.drawImage(QRectF(0, 0, writer.width(), writer.height()), image);
    });
}

} // namespace PdfFixtures
