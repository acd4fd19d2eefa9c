// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The demo path in the real window: a fixture opened, annotated by the backend stand-in's offline
// provider, a note chosen, and the window photographed ("annotator-window.png" in the working
// folder, or in $VEMPARISTO_E2E_ARTIFACTS). With $VEMPARISTO_SCREENSHOT_SET it also photographs
// light and dark at 900×600 and 1600×1000 for review.
#include "AnnotatorTestSupport.h"
#include "Backend/BackendTestEnvironment.h"
#include "Platform/DefaultsStore.h"
#include "Platform/SaveLocation.h"
#include "Ui/SaveDialogs.h"
#include "Ui/Theme.h"
#include "support/QuickClicks.h"
#include "support/QuickFrames.h"
#include "support/HangTimeout.h"

#include <QDir>
#include <QFile>
#include <QCoro/QCoroSignal>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Vemparisto_AnnotatorPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)

namespace {

QString screenshotPath(const QString &name)
{
    QString folder = qEnvironmentVariable("VEMPARISTO_E2E_ARTIFACTS");
    if (folder.isEmpty())
        folder = QDir::currentPath();
    QDir().mkpath(folder);
    return folder + u'/' + name;
}

// A picture once the pages have rendered (on threads of their own) and nothing moves any more.
QImage settledGrab(QQuickWindow &window)
{
    EXPECT_TRUE(waitForSceneAtRest(window));
    return window.grabWindow();
}

QList<QQuickItem *> visibleItems(QQuickItem *root)
{
    QList<QQuickItem *> found;
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (!item->isVisible())
            continue;
        found.append(item);
        pending += item->childItems();
    }
    return found;
}

QQuickItem *visibleNamed(QQuickWindow &window, const QString &name)
{
    QQuickItem *root = window.contentItem()->parentItem() ? window.contentItem()->parentItem() : window.contentItem();
    for (QQuickItem *item : visibleItems(root))
        if (item->objectName() == name)
            return item;
    return nullptr;
}

// A visible button by its text, popups included.
QQuickItem *visibleButton(QQuickWindow &window, const QString &text)
{
    QQuickItem *root = window.contentItem()->parentItem() ? window.contentItem()->parentItem() : window.contentItem();
    for (QQuickItem *item : visibleItems(root))
        if (item->inherits("QQuickAbstractButton") && item->property("text").toString() == text)
            return item;
    return nullptr;
}

void click(QQuickWindow &window, QQuickItem *item)
{
    ASSERT_TRUE(waitForNextFrame(window));
    clickItem(window, item);
}

// Holds replies back until the test opens it.
class ReplyGate : public QObject
{
    Q_OBJECT
public:
    void open()
    {
        m_open = true;
        Q_EMIT opened();
    }
    bool isOpen() const { return m_open; }
Q_SIGNALS:
    void opened();

private:
    bool m_open = false;
};

// The backend stand-in's reply, asked for once the gate is open.
QCoro::Task<AIService::StudyToolOutcome> replyOnceOpen(QPointer<ReplyGate> gate, QString system, QString user,
                                                       AIRequestConfig config)
{
    if (gate && !gate->isOpen())
        co_await qCoro(gate.data(), &ReplyGate::opened);
    co_return co_await AIService::shared().studyToolOutcome(std::move(system), std::move(user), std::move(config));
}

// The annotator's window over a view model on the backend stand-in, signed in; QML warnings
// anywhere fail the test.
class AnnotatorScreenTest : public AnnotatorQmlTest
{
protected:
    void SetUp() override
    {
        AnnotatorQmlTest::SetUp();
        ASSERT_TRUE(env.signIn());
    }

    void TearDown() override
    {
        AnnotatorQmlTest::TearDown();
        if (window)
            window->close();
    }

    // Shows the window at 1280×800; null (with a failure) when it cannot be made.
    QQuickWindow *open()
    {
        QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Vemparisto/Annotator/PDFAnnotatorWindow.qml"));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        object.reset(component.createWithInitialProperties({{"viewModel", QVariant::fromValue(viewModel.get())}}));
        window = qobject_cast<QQuickWindow *>(object.get());
        EXPECT_TRUE(window) << component.errorString().toStdString();
        if (!window)
            return nullptr;
        window->resize(1280, 800);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }

    BackendTestEnvironment env;
    InstantAIService ai;
    QTemporaryDir history;
    std::unique_ptr<PDFAnnotatorViewModel> viewModel = makeViewModel(history.path());
    std::unique_ptr<QObject> object;
    QQuickWindow *window = nullptr;
};

} // namespace

TEST_F(AnnotatorScreenTest, OpensAnnotatesAndPhotographsTheWindow)
{
    ASSERT_TRUE(open());

    const bool reviewSet = !qEnvironmentVariableIsEmpty("VEMPARISTO_SCREENSHOT_SET");
    if (reviewSet) {
        for (const char *mode : {"light", "dark"}) {
            DefaultsStore::standard().setString(Theme::themeModeKey, QString::fromLatin1(mode));
            window->resize(900, 600);
            settledGrab(*window).save(screenshotPath(QStringLiteral("annotator-empty-%1-900.png").arg(mode)));
        }
        DefaultsStore::standard().setString(Theme::themeModeKey, "light");
        window->resize(1280, 800);
    }

    // Neither export has anything to write yet; the Markdown one waits for notes.
    const auto exportEnabled = [this](const char *name) {
        auto *button = window->findChild<QQuickItem *>(QString::fromLatin1(name));
        EXPECT_TRUE(button) << name;
        return button && button->isEnabled();
    };
    EXPECT_FALSE(exportEnabled("exportMarkdownButton"));
    EXPECT_FALSE(exportEnabled("exportPdfButton"));
    ASSERT_TRUE(loadAndExtract(*viewModel, fixture("reading.pdf")));
    EXPECT_FALSE(exportEnabled("exportMarkdownButton"));
    QCoro::waitFor(viewModel->annotate());
    ASSERT_FALSE(viewModel->errorMessage()) << viewModel->errorMessageText().toStdString();
    ASSERT_GT(viewModel->annotationCount(), 5);
    EXPECT_TRUE(exportEnabled("exportMarkdownButton"));
    EXPECT_TRUE(exportEnabled("exportPdfButton"));
    viewModel->setSelectedIndex(4);

    const QImage shot = settledGrab(*window);
    ASSERT_FALSE(shot.isNull());
    EXPECT_GE(shot.width(), 900);
    ASSERT_TRUE(shot.save(screenshotPath("annotator-window.png")));

    if (reviewSet) {
        for (const char *mode : {"light", "dark"}) {
            DefaultsStore::standard().setString(Theme::themeModeKey, QString::fromLatin1(mode));
            for (const QSize size : {QSize(900, 600), QSize(1600, 1000)}) {
                window->resize(size);
                settledGrab(*window).save(
                    screenshotPath(QStringLiteral("annotator-%1-%2.png").arg(mode).arg(size.width())));
            }
            viewModel->setShowHistorySheet(true);
            settledGrab(*window).save(screenshotPath(QStringLiteral("annotator-history-%1.png").arg(mode)));
            viewModel->setShowHistorySheet(false);
        }
        DefaultsStore::standard().setString(Theme::themeModeKey, "light");
        window->resize(900, 600);
        QCoro::waitFor(viewModel->loadPDF(QUrl::fromLocalFile(fixture("truncated.pdf"))));
        viewModel->setShowHistorySheet(true);
        auto *clear = window->findChild<QObject *>("confirmClear");
        if (clear)
            QMetaObject::invokeMethod(clear, "open");
        settledGrab(*window).save(screenshotPath(QStringLiteral("annotator-error-confirm-light-900.png")));
    }
}

// A run fixes its style and AI: the pickers cannot be used while it goes, and the notes then name
// the model the replies reported. The Markdown export is a save dialog that starts where the last
// Markdown export went with the name filled in, and it confirms "Saved". Pictures of a run in both
// appearances.
TEST_F(AnnotatorScreenTest, ARunFixesItsPickersAndTheMarkdownExportConfirmsSaved)
{
    QTemporaryDir documents;
    const QString pdf = documents.filePath("reading.pdf");
    ASSERT_TRUE(QFile::copy(fixture("reading.pdf"), pdf));
    // The replies after the first are held back until the test lets them through, so the run can
    // be seen and tried.
    ReplyGate gate;
    int asked = 0;
    PDFAnnotatorViewModel::Collaborators held;
    held.studyTool = [&gate, &asked](QString system, QString user, AIRequestConfig config) {
        return replyOnceOpen(++asked == 1 ? nullptr : &gate, std::move(system), std::move(user), std::move(config));
    };
    viewModel = makeViewModel(history.path(), held);
    ASSERT_TRUE(open());
    ASSERT_TRUE(loadAndExtract(*viewModel, pdf));

    viewModel->setSelectedProvider(AIProvider::claude);
    click(*window, visibleNamed(*window, "annotateButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewModel->isAnnotating() && viewModel->annotationCount() > 0; }, hangTimeoutMs));
    QQuickItem *style = visibleNamed(*window, "stylePicker");
    QQuickItem *provider = visibleNamed(*window, "providerPicker");
    ASSERT_TRUE(style && provider);
    EXPECT_FALSE(style->isEnabled());
    EXPECT_FALSE(provider->isEnabled());
    click(*window, provider); // a disabled picker opens no list
    ASSERT_TRUE(waitForNextFrame(*window));
    EXPECT_EQ(visibleButton(*window, "OpenAI"), nullptr);
    EXPECT_EQ(viewModel->selectedProvider(), AIProvider::claude);
    for (const char *mode : {"light", "dark"}) {
        DefaultsStore::standard().setString(Theme::themeModeKey, QString::fromLatin1(mode));
        settledGrab(*window).save(screenshotPath(QStringLiteral("annotator-run-%1.png").arg(mode)));
    }
    DefaultsStore::standard().setString(Theme::themeModeKey, "light");
    EXPECT_TRUE(viewModel->isAnnotating()) << "the run ended while its replies were held";
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewModel->isAnnotating(); }, hangTimeoutMs));
    EXPECT_GT(asked, 1) << "one reply was all the run asked for: nothing was held";
    ASSERT_FALSE(viewModel->errorMessage()) << viewModel->errorMessageText().toStdString();
    EXPECT_TRUE(style->isEnabled());
    QQuickItem *author = visibleNamed(*window, "notesAuthor");
    ASSERT_TRUE(author);
    EXPECT_TRUE(author->property("text").toString().contains("(offline-standard)")) << author->property("text").toString().toStdString();

    // The Markdown export's dialog: a save dialog where the last Markdown export went, the name
    // filled in.
    SaveLocation::rememberFolder(QStringLiteral("markdown"), QUrl::fromLocalFile(documents.filePath("earlier.md")));
    click(*window, visibleNamed(*window, "exportMarkdownButton"));
    QObject *dialog = window->findChild<QObject *>("saveMarkdownDialog");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("visible").toBool(); }, hangTimeoutMs));
    EXPECT_EQ(dialog->property("fileMode").toInt(), 2); // FileDialog.SaveFile
    EXPECT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(documents.path()));
    EXPECT_EQ(SaveDialogs::filledInName(dialog), "reading_annotations.md");
    QQuickItem *save = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (save = visibleButton(*window, "Save")) != nullptr; }, hangTimeoutMs));
    EXPECT_EQ(visibleButton(*window, "Open"), nullptr);
    if (qEnvironmentVariableIsSet("VEMPARISTO_SCREENSHOT_SET"))
        settledGrab(*window).save(screenshotPath("annotator-save-dialog.png"));
    click(*window, save);
    const QString saved = documents.filePath("reading_annotations.md");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(saved); }, hangTimeoutMs));
    EXPECT_TRUE(readAll(saved).contains("Notes written by AI model: offline-standard"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleNamed(*window, "exportSaved") != nullptr; }, hangTimeoutMs));
    EXPECT_EQ(visibleNamed(*window, "exportNotice")->property("text").toString(),
              QString::fromUtf8("Saved \u201creading_annotations.md\u201d"));
    for (const char *mode : {"light", "dark"}) {
        DefaultsStore::standard().setString(Theme::themeModeKey, QString::fromLatin1(mode));
        settledGrab(*window).save(screenshotPath(QStringLiteral("annotator-saved-%1.png").arg(mode)));
    }
    DefaultsStore::standard().setString(Theme::themeModeKey, "light");
}

// Both exports save over a file that is there only when the student says so: the question names
// the file, "Cancel" keeps it (and goes back to the dialog), "Replace" writes the new one. "Open…"
// starts where the last PDF was opened from.
TEST_F(AnnotatorScreenTest, EachExportAsksBeforeReplacingAFile)
{
    QTemporaryDir documents;
    ASSERT_TRUE(open());
    const QString pdf = documents.filePath("reading.pdf");
    ASSERT_TRUE(QFile::copy(fixture("reading.pdf"), pdf));
    ASSERT_TRUE(loadAndExtract(*viewModel, pdf));
    QCoro::waitFor(viewModel->annotate());
    ASSERT_GT(viewModel->annotationCount(), 0);

    const struct
    {
        const char *button;
        const char *dialog;
        const char *kind;
        const char *name;
    } paths[] = {
        {"exportMarkdownButton", "saveMarkdownDialog", "markdown", "reading_annotations.md"},
        {"exportPdfButton", "savePdfDialog", "pdf", "reading_annotated.pdf"},
    };
    const auto question = [this] { return visibleNamed(*window, "confirmationMessage"); };
    for (const auto &path : paths) {
        SCOPED_TRACE(path.button);
        const QString target = documents.filePath(QString::fromLatin1(path.name));
        {
            QFile earlier(target);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("an earlier export");
        }
        SaveLocation::rememberFolder(QString::fromLatin1(path.kind), QUrl::fromLocalFile(target));
        QObject *dialog = window->findChild<QObject *>(QString::fromLatin1(path.dialog));
        ASSERT_TRUE(dialog);
        const auto exportAndSave = [&] {
            click(*window, visibleNamed(*window, path.button));
            QQuickItem *save = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { return (save = visibleButton(*window, "Save")) != nullptr; }, hangTimeoutMs));
            EXPECT_EQ(SaveDialogs::filledInName(dialog), QString::fromLatin1(path.name));
            click(*window, save);
            ASSERT_TRUE(QTest::qWaitFor([&] { return question() != nullptr; }, hangTimeoutMs)) << "replaced without asking";
        };

        exportAndSave();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(question()->property("text").toString().contains(QDir(documents.path()).dirName()));
        click(*window, visibleNamed(*window, "cancelButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("visible").toBool(); }, hangTimeoutMs)) << "back in the dialog";
        QMetaObject::invokeMethod(dialog, "reject");
        EXPECT_FALSE(viewModel->isExporting()) << "nothing is written";
        EXPECT_EQ(readAll(target), "an earlier export") << "kept on Cancel";

        exportAndSave();
        ASSERT_FALSE(HasFatalFailure());
        click(*window, visibleNamed(*window, "confirmButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return readAll(target) != "an earlier export"; }, hangTimeoutMs)) << "not replaced";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !viewModel->isExporting(); }, hangTimeoutMs));
    }

    // "Open…" starts where the last PDF came from.
    SaveLocation::rememberFolder(QStringLiteral("openPdf"), QUrl::fromLocalFile(pdf));
    QMetaObject::invokeMethod(window, "openPicker");
    QObject *openDialog = window->findChild<QObject *>("openDialog");
    ASSERT_TRUE(openDialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialog->property("visible").toBool(); }, hangTimeoutMs));
    EXPECT_EQ(openDialog->property("currentFolder").toUrl().toString().toStdString(),
              QUrl::fromLocalFile(documents.path()).toString().toStdString());
    QMetaObject::invokeMethod(openDialog, "reject");
}

#include "AnnotatorScreenTest.moc"
