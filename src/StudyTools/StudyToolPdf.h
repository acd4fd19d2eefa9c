// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Tutor/Session/AIStudyTool.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QPageLayout>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>
#include <expected>
#include <optional>

class QObject;

// A study-tool result as a PDF: US Letter pages with 54-point margins and nothing else on them
// (no header, footer or page number). The text is printed from the message renderer's light page;
// when that page shows no text, the plain text is set at 12 points in black instead.
namespace StudyToolPdf {

inline constexpr double pageWidthPoints = 612;
inline constexpr double pageHeightPoints = 792;
inline constexpr double marginPoints = 54;

QPageLayout pageLayout();

// The renderer's page for `text` with both clipping rules opened, so a printed page cuts nothing.
QString printablePage(const QString &text);

// The plain-text document; one blank page for empty text.
QByteArray renderPlainText(const QString &text);

// The suggested names of the save dialog, made safe as file names ("/" makes no folder). The tools
// panel's result is named as its history entry is, by tool, course and day, so that two results
// are not offered the same name; without a course (or a result) by the tool alone.
QString panelFileName(std::optional<AIStudyTool> tool, const QString &courseName, const QDateTime &generatedAt,
                      const QLocale &locale = QLocale());
QString historyFileName(const QString &toolText, const QString &courseName, const QDateTime &timestamp,
                        const QLocale &locale = QLocale());
// Abbreviated month, day and year in the locale's order ("Dec 13, 2026" in US English).
QString historyDate(const QDateTime &timestamp, const QLocale &locale = QLocale());

// How long the outcome of a save stays shown: "Saved" 10 seconds, a failure 5. A newer outcome
// of the same kind restarts its own clock. Tests shorten them.
struct NoticeDelays
{
    int savedMs = 10'000;
    int errorMs = 5'000;
};
NoticeDelays noticeDelays();
void setNoticeDelaysForTesting(NoticeDelays delays);

// Writes the document to a local file (a file address or the bare path a save dialog may give),
// replacing what is there. The error is the cause, which the screens show after "Failed to save: ".
std::expected<void, QString> write(const QUrl &url, const QByteArray &document);

} // namespace StudyToolPdf

// The document for `text`, built in memory on the main thread's web engine; the plain-text
// document when the engine cannot print the page, and nothing only when no document could be made
// at all. `owner` bounds the work: when it goes, the task never resumes and the page goes (once
// the engine has finished a print already under way), so a closed window or a signed-out account
// leaves nothing running.
QCoro::Task<std::optional<QByteArray>> renderStudyToolPDF(QString text, QObject *owner);

// A rendered document between the export and the save dialog's answer, for whoever shows that
// dialog; the owner keeps its own state around it.
class PendingStudyToolPDF
{
public:
    // Renders `text` (see renderStudyToolPDF, `owner` bounds the work); true when a document now
    // waits for save().
    QCoro::Task<bool> render(QString text, QObject *owner);
    // The dialog's answer. Nothing when no document waited or the dialog was cancelled (an empty
    // address), else how writing the document there went. The document is dropped either way.
    std::optional<std::expected<void, QString>> save(const QUrl &url);
    void discard() { m_document.reset(); }

private:
    std::optional<QByteArray> m_document;
};
