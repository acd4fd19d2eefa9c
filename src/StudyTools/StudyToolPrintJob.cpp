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

StudyToolPrintJob::~StudyToolPrintJob()
{
    if (!m_page || !m_printing)
        return;
    // The engine brings the whole program down when a page goes while it prints that page, so a
    // job that goes mid-print leaves its page to the print's callback, which always comes.
    m_page->setParent(nullptr);
}

void StudyToolPrintJob::start()
{
    const QString html = StudyToolPdf::printablePage(m_text);
    if (html.toUtf8().size() > largestLoadablePage) {
        fallBack();
        return;
    }
    m_page = new QWebEnginePage(printProfile(), this);
    // A renderer that ends answers none of the calls still waiting on it; only a print under way
    // still gets its (empty) answer.
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        if (!m_printing)
            fallBack();
    });
    // The page only ever shows the text it was given.
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (m_done)
            return;
        if (!ok) {
            fallBack();
            return;
        }
        checkRendered(0);
    });
    m_page->setHtml(html, RichMessageView::pageBaseUrl());
}

bool StudyToolPrintJob::rendererLive() const
{
    // A renderer that was shut down rather than crashed sends no termination, but like any that
    // ended it leaves no process behind; the engine must not be asked to print a page without one.
    return m_page->renderProcessPid() != 0;
}

void StudyToolPrintJob::checkRendered(int attempt)
{
    if (!rendererLive()) {
        fallBack();
        return;
    }
    QPointer<StudyToolPrintJob> self(this);
    m_page->runJavaScript(QString::fromLatin1(renderedTextScript), [self, attempt](const QVariant &result) {
        if (!self || self->m_done)
            return;
        const int length = result.isValid() ? result.toInt() : 0;
        if (length < 0 && attempt < fontCheckAttempts) {
            QTimer::singleShot(fontCheckInterval, self, [self, attempt] {
                if (self && !self->m_done)
                    self->checkRendered(attempt + 1);
            });
            return;
        }
        if (length == 0) {
            self->fallBack();
            return;
        }
        self->print();
    });
}

void StudyToolPrintJob::print()
{
    if (!rendererLive()) {
        fallBack();
        return;
    }
    QPointer<StudyToolPrintJob> self(this);
    QPointer<QWebEnginePage> page(m_page);
    m_printing = true;
    m_page->printToPdf(
        [self, page](const QByteArray &document) {
            if (!self) {
                // Its job went mid-print; the page may go now that the engine is done with it.
                if (page)
                    page->deleteLater();
                return;
            }
            self->m_printing = false;
            if (document.isEmpty())
                self->fallBack();
            else
                self->finish(document);
        },
        StudyToolPdf::pageLayout());
    Q_EMIT printStarted();
}

void StudyToolPrintJob::fallBack()
{
    finish(StudyToolPdf::renderPlainText(m_text));
}

void StudyToolPrintJob::finish(QByteArray document)
{
    if (m_done)
        return;
    m_done = true;
    // Answered from the event loop: whoever waits may drop this job and its page, which must not
    // happen inside one of the engine's callbacks.
    QMetaObject::invokeMethod(
        this, [this, document = std::move(document)] { Q_EMIT finished(document); }, Qt::QueuedConnection);
}
