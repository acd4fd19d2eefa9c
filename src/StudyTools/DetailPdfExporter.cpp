// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StudyTools/DetailPdfExporter.h"

#include "Platform/SaveLocation.h"
#include "StudyTools/StudyToolPdf.h"

#include <QPointer>

DetailPdfExporter::DetailPdfExporter(QObject *parent)
    : QObject(parent)
{
    // Single-shot timers, so each notice hides once after its delay; calling start again in save
    // restarts the countdown.
    m_savedNoticeTimer.setSingleShot(true);
    m_errorNoticeTimer.setSingleShot(true);
    connect(&m_savedNoticeTimer, &QTimer::timeout, this, [this] { setShowSavedBanner(false); });
    connect(&m_errorNoticeTimer, &QTimer::timeout, this, [this] { setExportError(QString()); });
}

QString DetailPdfExporter::suggestedName() const
{
    return StudyToolPdf::historyFileName(m_tool, m_courseName, m_timestamp);
}

void DetailPdfExporter::exportPDF()
{
    // A second request while rendering is ignored; run clears the flag once the render finishes.
    if (m_isExporting)
        return;
    setExporting(true);
    // The last export's banner, error and open problem are cleared before a new one starts.
    setShowSavedBanner(false);
    setExportError(QString());
    m_openProblem.dismiss();
    // The returned task is not awaited; run carries on by itself after its co_await.
    run(m_content, suggestedName());
}

QCoro::Task<void> DetailPdfExporter::run(QString content, QString name)
{
    // The object may be destroyed while the render is awaited, so no member is touched afterwards
    // unless the pointer is still set.
    QPointer<DetailPdfExporter> self(this);
    QCoro::Task<bool> rendering = m_pending.render(std::move(content), this);
    const bool ready = co_await std::move(rendering);
    if (!self)
        co_return;
    setExporting(false);
    // A failed render only clears isExporting; no save is offered.
    if (!ready)
        co_return;
    Q_EMIT readyToSave(name);
}

void DetailPdfExporter::save(const QUrl &url)
{
    const auto written = m_pending.save(url);
    // With no outcome at all, nothing is shown.
    if (!written)
        return;
    if (*written) {
        // The local path of the destination, as a file URL, when SaveLocation yields one;
        // otherwise the URL as given. reveal and open depend on this being a local file.
        m_savedURL = SaveLocation::localPath(url).transform(&QUrl::fromLocalFile).value_or(url);
        Q_EMIT savedURLChanged();
        setShowSavedBanner(true);
        m_savedNoticeTimer.start(StudyToolPdf::noticeDelays().savedMs);
        return;
    }
    setExportError(QStringLiteral("Failed to save: ") + written->error());
    m_errorNoticeTimer.start(StudyToolPdf::noticeDelays().errorMs);
}

void DetailPdfExporter::discard()
{
    m_pending.discard();
}

void DetailPdfExporter::revealSaved()
{
    // URLs that are not local files are neither revealed nor opened.
    if (m_savedURL.isLocalFile())
        m_openProblem.revealFile(m_savedURL.toLocalFile());
}

void DetailPdfExporter::openSaved()
{
    if (m_savedURL.isLocalFile())
        m_openProblem.openFile(m_savedURL.toLocalFile());
}

void DetailPdfExporter::setExporting(bool exporting)
{
    // Each setter emits only on a real change, so QML bindings do not re-evaluate needlessly.
    if (m_isExporting == exporting)
        return;
    m_isExporting = exporting;
    Q_EMIT isExportingChanged();
}

void DetailPdfExporter::setShowSavedBanner(bool show)
{
    if (m_showSavedBanner == show)
        return;
    m_showSavedBanner = show;
    Q_EMIT showSavedBannerChanged();
}

void DetailPdfExporter::setExportError(const QString &message)
{
    if (m_exportError == message)
        return;
    m_exportError = message;
    Q_EMIT exportErrorChanged();
}
