// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StudyTools/StudyToolPrintJob.h"

#include "StudyTools/StudyToolPdf.h"
#include "Tutor/Render/RichMessageView.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

// The engine refuses pages loaded from text above this size; such a result prints as plain text.
constexpr qsizetype largestLoadablePage = 2 * 1000 * 1000 - 4096;
// Fonts are checked every 25 ms for at most two seconds; after that the page prints as it is.
constexpr int fontCheckInterval = 25;
constexpr int fontCheckAttempts = 80;

// Off the record, like the message views' profile: a printed page keeps nothing.
QWebEngineProfile *printProfile()
{
    static QWebEngineProfile *profile = [] {
        auto *made = new QWebEngineProfile(QCoreApplication::instance());
        made->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        made->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QWebEngineSettings *settings = made->settings();
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        return made;
    }();
    return profile;
}

// -1 while fonts still load, else the length of the rendered text. The title is emptied and kept
// empty (the page reports its height there) so the document carries no title.
const char *renderedTextScript = R"(
(function () {
    if (document.fonts && document.fonts.status !== 'loaded')
        return -1;
    Object.defineProperty(document, 'title', { get: function () { return ''; }, set: function () {} });
    var titles = document.getElementsByTagName('title');
    while (titles.length > 0)
        titles[0].remove();
    var content = document.getElementById('content');
    return content ? content.innerText.trim().length : 0;
})()
)";

} // namespace

StudyToolPrintJob::StudyToolPrintJob(QString text, QObject *parent)
    : QObject(parent)
    , m_text(std::move(text))
{
}

void StudyToolPrintJob::start()
{
    const QString html = StudyToolPdf::printablePage(m_text);
    if (html.toUtf8().size() > largestLoadablePage) {
        QTimer::singleShot(0, this, [this] { finish(StudyToolPdf::renderPlainText(m_text)); });
        return;
    }
    m_page = new QWebEnginePage(printProfile(), this);
    // The page only ever shows the text it was given.
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (m_done)
            return;
        if (!ok) {
            finish(StudyToolPdf::renderPlainText(m_text));
            return;
        }
        checkRendered(0);
    });
    m_page->setHtml(html, RichMessageView::pageBaseUrl());
}

void StudyToolPrintJob::checkRendered(int attempt)
{
    QPointer<StudyToolPrintJob> self(this);
    m_page->runJavaScript(QString::fromLatin1(renderedTextScript), [self, attempt](const QVariant &result) {
        if (!self || self->m_done)
            return;
        const int length = result.isValid() ? result.toInt() : 0;
        if (length < 0 && attempt < fontCheckAttempts) {
            QTimer::singleShot(fontCheckInterval, self, [self, attempt] {
                if (self)
                    self->checkRendered(attempt + 1);
            });
            return;
        }
        if (length == 0) {
            self->finish(StudyToolPdf::renderPlainText(self->m_text));
            return;
        }
        self->print();
    });
}

void StudyToolPrintJob::print()
{
    QPointer<StudyToolPrintJob> self(this);
    m_page->printToPdf(
        [self](const QByteArray &document) {
            if (self)
                self->finish(document);
        },
        StudyToolPdf::pageLayout());
}

void StudyToolPrintJob::finish(const QByteArray &document)
{
    if (m_done)
        return;
    m_done = true;
    Q_EMIT finished(document);
}
