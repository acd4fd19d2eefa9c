// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StudyTools/StudyToolPdf.h"

#include "Platform/AtomicFile.h"
#include "Platform/Paths.h"
#include "Platform/SaveLocation.h"
#include "Platform/TimeText.h"
#include "StudyTools/StudyToolPrintJob.h"
#include "Tutor/Render/RichMessageView.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <QCoro/QCoroSignal>

namespace StudyToolPdf {

namespace {

// The text area inside the margins: 612 − 2·54 = 504 points wide and 792 − 2·54 = 684 points tall.
constexpr double frameWidth = pageWidthPoints - 2 * marginPoints;
constexpr double frameHeight = pageHeightPoints - 2 * marginPoints;

// When Paths::safeFileName can make nothing of the name, this fixed name is offered instead.
QString safeName(const QString &name)
{
    return Paths::safeFileName(name).value_or(QStringLiteral("Study Material.pdf"));
}

} // namespace

// Used both for the engine's print and for the plain-text document, so both kinds come out with
// the same page and margins.
QPageLayout pageLayout()
{
    return QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                       QMarginsF(marginPoints, marginPoints, marginPoints, marginPoints), QPageLayout::Point);
}

QString printablePage(const QString &text)
{
    QString html = RichMessageView::buildHTML(text, false);
    // Each replacement only matches the exact CSS text; when a string is not found, the HTML stays
    // as it was.
    html.replace(QStringLiteral("overflow: hidden;"), QStringLiteral("overflow: visible;"));
    html.replace(QStringLiteral("html, body { overflow: hidden; }"), QStringLiteral("html, body { overflow: visible; }"));
    return html;
}

QByteArray renderPlainText(const QString &text)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // At 72 dots per inch, the frame sizes above are in the same units the painter draws in.
        writer.setResolution(72); // one device unit is one point
        writer.setPageLayout(pageLayout());
        writer.setCreator(QString());
        writer.setTitle(QString());

        QTextDocument document;
        document.setDocumentMargin(0);
        // The layout is done against the PDF device, so line breaks and heights use that device's
        // font metrics.
        document.documentLayout()->setPaintDevice(&writer);
        QFont font;
        font.setPointSizeF(12);
        document.setDefaultFont(font);
        document.setPlainText(text);
        // With the page size set to the frame, the document splits into frame-tall pages, and
        // pageCount counts them.
        document.setPageSize(QSizeF(frameWidth, frameHeight));

        // Line by line: a block that runs over a page edge is drawn only in part on each page, so
        // no line is written twice (once hidden by a clip) into the document.
        QPainter painter(&writer);
        painter.setPen(Qt::black);
        // std::max keeps one page even when the document reports none, so empty text gives one
        // blank page.
        const int pages = std::max(1, document.pageCount());
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                writer.newPage();
            // Document y-coordinates are shifted per page: on the second page, pageTop is 684, so
            // a line whose top is at 700 is drawn 16 points down the frame.
            const double pageTop = page * frameHeight;
            for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
                const QTextLayout *layout = block.layout();
                const QPointF origin = layout->position();
                for (int index = 0; index < layout->lineCount(); ++index) {
                    const QTextLine line = layout->lineAt(index);
                    const double top = origin.y() + line.y();
                    // The page that holds a line's top draws that line in full, so each line lands
                    // on exactly one page.
                    if (top >= pageTop && top < pageTop + frameHeight)
                        line.draw(&painter, QPointF(origin.x(), origin.y() - pageTop));
                }
            }
        }
    }
    return bytes;
}

QString panelFileName(std::optional<AIStudyTool> tool, const QString &courseName, const QDateTime &generatedAt,
                      const QLocale &locale)
{
    // The dated history-style name needs all three parts (tool, course and a valid time); lacking
    // any one, the name falls back to the tool alone.
    if (tool && !courseName.isEmpty() && generatedAt.isValid())
        return historyFileName(StudyTools::textForm(*tool), courseName, generatedAt, locale);
    const QString stem = tool ? StudyTools::textForm(*tool) : QStringLiteral("Study Material");
    return safeName(stem + QStringLiteral(".pdf"));
}

QString historyDate(const QDateTime &timestamp, const QLocale &locale)
{
    return TimeText::mediumDate(timestamp.toLocalTime().date(), locale);
}

QString historyFileName(const QString &toolText, const QString &courseName, const QDateTime &timestamp,
                        const QLocale &locale)
{
    // The name takes the form "<tool> - <course> - <medium date>.pdf" and is then made file-name
    // safe.
    return safeName(toolText + QStringLiteral(" - ") + courseName + QStringLiteral(" - ")
                    + historyDate(timestamp, locale) + QStringLiteral(".pdf"));
}

namespace {
// Starts with the struct's defaults, 10 and 5 seconds, until a test replaces them.
NoticeDelays currentNoticeDelays;
} // namespace

NoticeDelays noticeDelays()
{
    return currentNoticeDelays;
}

void setNoticeDelaysForTesting(NoticeDelays delays)
{
    currentNoticeDelays = delays;
}

std::expected<void, QString> write(const QUrl &url, const QByteArray &document)
{
    const auto path = SaveLocation::localPath(url);
    if (!path)
        return std::unexpected(QStringLiteral("The location is not a local file."));
    // The student chose where it goes and who may read it there: the usual file mode.
    const StorageResult written = AtomicFile::write(*path, document,
                                                    QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (!written)
        return std::unexpected(AtomicFile::message(written.error()));
    return {};
}

} // namespace StudyToolPdf

QCoro::Task<std::optional<QByteArray>> renderStudyToolPDF(QString text, QObject *owner)
{
    // The job is a child of `owner`, so it goes when the owner goes; the QPointer tells whether it
    // is still there after the wait.
    auto *job = new StudyToolPrintJob(std::move(text), owner);
    QPointer<StudyToolPrintJob> guard(job);
    job->start();
    // Resumes on the job's single finished signal.
    const QByteArray document = co_await qCoro(job, &StudyToolPrintJob::finished);
    if (guard)
        guard->deleteLater();
    // An empty document from the job means that not even the plain-text fallback could be made.
    if (document.isEmpty())
        co_return std::nullopt;
    co_return document;
}

QCoro::Task<bool> PendingStudyToolPDF::render(QString text, QObject *owner)
{
    QCoro::Task<std::optional<QByteArray>> rendering = renderStudyToolPDF(std::move(text), owner);
    std::optional<QByteArray> document = co_await std::move(rendering);
    // Only reached while `owner`, and so this, lives.
    m_document = std::move(document);
    co_return m_document.has_value();
}

std::optional<std::expected<void, QString>> PendingStudyToolPDF::save(const QUrl &url)
{
    if (!m_document)
        return std::nullopt;
    // The document is taken out before the address is checked, so a cancelled dialog drops it as
    // well.
    const QByteArray document = *std::exchange(m_document, std::nullopt);
    if (url.isEmpty())
        return std::nullopt;
    return StudyToolPdf::write(url, document);
}
