// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The two exports, each written whole through a temporary copy off the main thread. A failure
// names the file and the cause.
#include "Annotator/PDFAnnotatorViewModel.h"

#include "Annotator/AnnotationExport.h"
#include "Platform/AtomicFile.h"
#include "Platform/SaveLocation.h"

#include <QFileInfo>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

namespace {

// A file the student saves where they chose, readable as their other documents are.
constexpr QFileDevice::Permissions exportPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

QString causeText(StorageError error)
{
    switch (error) {
    case StorageError::diskFull:
        return QStringLiteral("the disk is full.");
    case StorageError::permissionDenied:
        return QStringLiteral("you are not allowed to write to that folder.");
    case StorageError::readOnly:
        return QStringLiteral("the disk is read-only.");
    case StorageError::other:
        break;
    }
    return QStringLiteral("the file could not be written.");
}

QString failureText(const QString &path, const QString &cause)
{
    return QStringLiteral("Could not save \u201c%1\u201d: %2").arg(QFileInfo(path).fileName(), cause);
}

StorageResult writeFile(const QString &path, const QByteArray &contents)
{
    return AtomicFile::write(path, contents, exportPermissions);
}

std::expected<void, QString> writeAnnotatedPdf(const QString &path, const QByteArray &source,
                                               const QList<AIAnnotation> &notes, const QString &model,
                                               const QDateTime &when)
{
    const auto pdf = AnnotationExport::annotatedPdf(source, notes, model, when);
    if (!pdf)
        return std::unexpected(QStringLiteral("the PDF could not be read again."));
    if (const StorageResult written = writeFile(path, *pdf); !written)
        return std::unexpected(causeText(written.error()));
    return {};
}

} // namespace

QCoro::Task<bool> PDFAnnotatorViewModel::exportMarkdown(QUrl destination)
{
    const auto chosen = SaveLocation::localPath(destination);
    // Without notes a report would name a model that wrote nothing.
    if (!chosen || !canExportNotes())
        co_return false;
    const QString path = *chosen;
    const QByteArray report = AnnotationExport::markdownReport(m_fileName, notesModelText(), m_notesSettings.style,
                                                               annotations(),
                                                               AnnotationExport::reportDateText(m_collaborators.now()))
                                  .toUtf8();
    QPointer<PDFAnnotatorViewModel> self(this);
    changeExports(+1);
    QFuture<StorageResult> writing = QtConcurrent::run(&writeFile, path, report);
    const StorageResult written = co_await writing;
    if (!self)
        co_return false;
    changeExports(-1);
    if (!written) {
        setErrorMessage(failureText(path, causeText(written.error())));
        co_return false;
    }
    showExportNotice(path);
    co_return true;
}

QCoro::Task<bool> PDFAnnotatorViewModel::exportAnnotatedPDF(QUrl destination)
{
    const auto chosen = SaveLocation::localPath(destination);
    if (!m_document || !chosen)
        co_return false;
    const QString path = *chosen;
    const QByteArray source = m_documentBytes;
    const QList<AIAnnotation> notes = annotations();
    const QString model = notesModelText();
    const QDateTime when = m_collaborators.now();

    QPointer<PDFAnnotatorViewModel> self(this);
    changeExports(+1);
    QFuture<std::expected<void, QString>> writing =
        QtConcurrent::run(&writeAnnotatedPdf, path, source, notes, model, when);
    const std::expected<void, QString> outcome = co_await writing;
    if (!self)
        co_return false;
    changeExports(-1);
    if (!outcome) {
        setErrorMessage(failureText(path, outcome.error()));
        co_return false;
    }
    showExportNotice(path);
    co_return true;
}

void PDFAnnotatorViewModel::saveMarkdown(const QUrl &destination)
{
    exportMarkdown(destination);
}

void PDFAnnotatorViewModel::saveAnnotatedPDF(const QUrl &destination)
{
    exportAnnotatedPDF(destination);
}
