// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The one save dialog every save goes through: it starts where its kind of file went last, asks
// before it replaces a file that is there, keeps that file on "Cancel" (back in the dialog), and
// hands on a choice only once it may be written. Every save dialog of the screens is this one.
#include "Platform/DefaultsStore.h"
#include "Platform/SaveLocation.h"
#include "Ui/SaveDialogs.h"
#include "Ui/Theme.h"
#include "Ui/ThemePalette.h"
#include "support/HangTimeout.h"
#include "support/PictureColours.h"
#include "support/QuickFrames.h"
#include "support/QuickItems.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

QQuickItem *visible(QQuickWindow &window, const std::function<bool(QQuickItem *)> &wanted)
{
    for (QQuickItem *item : allItemsBelow(window.contentItem()))
        if (item->isVisible() && wanted(item))
            return item;
    return nullptr;
}

QQuickItem *visibleNamed(QQuickWindow &window, const QString &name)
{
    return visible(window, [&name](QQuickItem *item) { return item->objectName() == name; });
}

// Qt's own dialog's button with that text.
QQuickItem *visibleButton(QQuickWindow &window, const QString &text)
{
    return visible(window, [&text](QQuickItem *item) {
        return item->inherits("QQuickAbstractButton") && item->property("text").toString() == text;
    });
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SaveFileDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid() && folder.isValid());
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) { warnings += list; });
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        openHost();
    }

    // A window holding a save dialog, made in the appearance in force.
    void openHost()
    {
        root.reset();
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Window\nimport Vemparisto.Ui\n"
                          "Window {\n"
                          "    width: 900; height: 600; visible: true; color: Theme.windowBackground\n"
                          "    property var chosenFiles: []\n"
                          "    SaveFileDialog {\n"
                          "        objectName: \"saveDialog\"; kind: \"pdf\"; title: \"Export PDF\"\n"
                          "        onChosen: (file) => chosenFiles.push(file.toString())\n"
                          "    }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/savedialogtest/Host.qml")));
        root.reset(component.create());
        window = qobject_cast<QQuickWindow *>(root.get());
        ASSERT_TRUE(window) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, hangTimeoutMs));
        dialog = window->findChild<QObject *>(QStringLiteral("saveDialog"));
        ASSERT_TRUE(dialog);
    }

    void TearDown() override
    {
        root.reset();
        for (const QQmlError &warning : warnings)
            ADD_FAILURE() << warning.toString().toStdString();
    }

    QStringList chosen() const { return root->property("chosenFiles").toStringList(); }
    static QString fileIn(const QTemporaryDir &dir, const char *name)
    {
        return QUrl::fromLocalFile(dir.filePath(QString::fromUtf8(name))).toString();
    }

    // Asks for `name` and presses the dialog's "Save".
    void saveAs(const QString &name)
    {
        QMetaObject::invokeMethod(dialog, "ask", Q_ARG(QVariant, name));
        pressSave(name);
    }

    void pressSave(const QString &name)
    {
        QQuickItem *save = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (save = visibleButton(*window, QStringLiteral("Save"))); }, hangTimeoutMs));
        EXPECT_EQ(SaveDialogs::filledInName(dialog).toStdString(), name.toStdString());
        ASSERT_TRUE(QMetaObject::invokeMethod(save, "clicked"));
    }

    // The replace question on screen, or null.
    QQuickItem *question() { return visibleNamed(*window, QStringLiteral("confirmationMessage")); }

    // Pictures of what is on screen in both appearances at the smallest and a large window, when
    // $VEMPARISTO_SCREENSHOT_DIR names a folder.
    void keepPictures(const QString &name)
    {
        const QString pictures = qEnvironmentVariable("VEMPARISTO_SCREENSHOT_DIR");
        if (pictures.isEmpty() || !QDir().mkpath(pictures))
            return;
        for (const char *mode : {"light", "dark"}) {
            DefaultsStore::standard().setString(Theme::themeModeKey, QString::fromLatin1(mode));
            for (const QSize size : {QSize(900, 600), QSize(1440, 900)}) {
                window->resize(size);
                window->setColor(Theme::windowBackground());
                ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == size; }, hangTimeoutMs));
                grabAtRest(*window).save(QStringLiteral("%1/%2-%3-%4x%5.png")
                                              .arg(pictures, name, QString::fromLatin1(mode))
                                              .arg(size.width())
                                              .arg(size.height()));
            }
        }
        DefaultsStore::standard().setString(Theme::themeModeKey, QStringLiteral("light"));
        window->resize(900, 600);
    }

    // Pictures of what is on screen in the appearance the window was made in, at the smallest
    // window and a large one, when $VEMPARISTO_SCREENSHOT_DIR names a folder.
    void keepPicturesAsMade(const QString &name)
    {
        const QString pictures = qEnvironmentVariable("VEMPARISTO_SCREENSHOT_DIR");
        if (pictures.isEmpty() || !QDir().mkpath(pictures))
            return;
        for (const QSize size : {QSize(1440, 900), QSize(900, 600)}) {
            window->resize(size);
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == size; }, hangTimeoutMs));
            grabAtRest(*window).save(
                QStringLiteral("%1/%2-%3x%4.png").arg(pictures, name).arg(size.width()).arg(size.height()));
        }
    }

    void answer(const char *button)
    {
        QQuickItem *item = visibleNamed(*window, QString::fromLatin1(button));
        ASSERT_TRUE(item) << button;
        ASSERT_TRUE(QMetaObject::invokeMethod(item, "clicked"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return question() == nullptr; }, hangTimeoutMs));
    }

    TestEnvironment environment;
    QTemporaryDir home;
    QTemporaryDir folder;
    const ScopedEnvironment homeVariable{"HOME", home.path()};
    const ScopedEnvironment configHome{"XDG_CONFIG_HOME", home.path() + QStringLiteral("/.config")};
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow *window = nullptr;
    QObject *dialog = nullptr;
    QList<QQmlError> warnings;
};

} // namespace

// Saving over a file that is there: "Cancel" keeps it and returns to the dialog with the same name
// in the same folder; "Replace" hands the choice on. A new name asks nothing.
TEST_F(SaveFileDialogTest, ReplacingAFileAsksAndCancelKeepsIt)
{
    const QString existing = folder.filePath(QStringLiteral("Study Guide.pdf"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the Statistics guide");
    }
    SaveLocation::rememberFolder(QStringLiteral("pdf"), QUrl::fromLocalFile(existing));

    saveAs(QStringLiteral("Study Guide.pdf"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return question() != nullptr; }, hangTimeoutMs)) << "replaced without a question";
    EXPECT_EQ(question()->property("text").toString(),
              QStringLiteral("A file with the same name already exists in \u201c%1\u201d. Replacing it will overwrite "
                             "its current contents.")
                  .arg(QDir(folder.path()).dirName()));
    QQuickItem *replace = visibleNamed(*window, QStringLiteral("confirmButton"));
    ASSERT_TRUE(replace);
    EXPECT_EQ(replace->property("text").toString(), QStringLiteral("Replace"));
    keepPictures(QStringLiteral("save-ask-replace"));
    answer("cancelButton");
    EXPECT_TRUE(chosen().isEmpty());
    // Back in the dialog, where it was, with the name still there; leaving it chooses nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("visible").toBool(); }, hangTimeoutMs));
    EXPECT_EQ(dialog->property("currentFolder").toUrl().toString().toStdString(), QUrl::fromLocalFile(folder.path()).toString().toStdString());
    EXPECT_EQ(SaveDialogs::filledInName(dialog).toStdString(), "Study Guide.pdf");
    QMetaObject::invokeMethod(dialog, "reject");
    EXPECT_TRUE(chosen().isEmpty());
    EXPECT_EQ(contents(existing), "the Statistics guide");

    saveAs(QStringLiteral("Study Guide.pdf"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return question() != nullptr; }, hangTimeoutMs));
    answer("confirmButton");
    EXPECT_EQ(chosen().join(u' ').toStdString(), fileIn(folder, "Study Guide.pdf").toStdString());

    saveAs(QStringLiteral("Biology Guide.pdf"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen().size() == 2; }, hangTimeoutMs));
    EXPECT_EQ(question(), nullptr);
    EXPECT_EQ(chosen().last().toStdString(), fileIn(folder, "Biology Guide.pdf").toStdString());
}

// The next dialog of the kind starts where the last choice went, not in the folder the app was
// started from.
TEST_F(SaveFileDialogTest, TheNextDialogStartsWhereTheLastSaveWent)
{
    EXPECT_EQ(SaveDialogs::startFolder(QStringLiteral("pdf")), QUrl::fromLocalFile(home.path()));
    saveAs(QStringLiteral("Guide.pdf"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen().size() == 1; }, hangTimeoutMs));
    EXPECT_EQ(chosen().first().toStdString(), fileIn(home, "Guide.pdf").toStdString());

    // The student goes elsewhere in the dialog.
    QMetaObject::invokeMethod(dialog, "ask", Q_ARG(QVariant, QStringLiteral("Guide.pdf")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("visible").toBool(); }, hangTimeoutMs));
    SaveDialogs::fillIn(dialog, QUrl::fromLocalFile(folder.path()), QStringLiteral("Guide.pdf"));
    pressSave(QStringLiteral("Guide.pdf"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen().size() == 2; }, hangTimeoutMs));
    EXPECT_EQ(chosen().last().toStdString(), fileIn(folder, "Guide.pdf").toStdString());
    EXPECT_EQ(SaveDialogs::startFolder(QStringLiteral("pdf")), QUrl::fromLocalFile(folder.path()));
    EXPECT_EQ(SaveDialogs::startFolder(QStringLiteral("markdown")), QUrl::fromLocalFile(home.path()));

    QMetaObject::invokeMethod(dialog, "ask", Q_ARG(QVariant, QStringLiteral("Another.pdf")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("visible").toBool(); }, hangTimeoutMs));
    EXPECT_EQ(dialog->property("currentFolder").toUrl().toString().toStdString(), QUrl::fromLocalFile(folder.path()).toString().toStdString());
    QMetaObject::invokeMethod(dialog, "reject");
}

// Qt's own dialog (where the desktop offers none) is modal on the app's backdrop, as every other
// dialog is, and drawn in the appearance its window was made in, its folder path too: dark in an
// app started dark.
TEST_F(SaveFileDialogTest, QtsOwnDialogIsModalOnTheBackdropInTheWindowsAppearance)
{
    QDir(home.path()).mkdir(QStringLiteral("Course files"));
    for (const char *name : {"Cell biology notes.pdf", "Essay draft.pdf"}) {
        QFile file(QDir(home.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    for (const char *mode : {"dark", "light"}) {
        SCOPED_TRACE(mode);
        const bool dark = QByteArray(mode) == "dark";
        DefaultsStore::standard().setString(Theme::themeModeKey, QString::fromLatin1(mode));
        openHost();
        ASSERT_TRUE(dialog);
        QMetaObject::invokeMethod(dialog, "ask", Q_ARG(QVariant, QStringLiteral("Guide.pdf")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return visibleButton(*window, QStringLiteral("Save")) != nullptr; }, hangTimeoutMs));
        QObject *quick = nullptr;
        for (QObject *candidate : window->findChildren<QObject *>())
            if (candidate->inherits("QQuickFileDialogImpl") && candidate->property("visible").toBool())
                quick = candidate;
        ASSERT_TRUE(quick);
        EXPECT_TRUE(quick->property("modal").toBool()) << "the window behind takes clicks";
        const QImage picture = grabAtRest(*window); // after the dialog's transition
        const QColor covered = picture.pixelColor(4, 4);
        const QColor backdrop = ThemePalette::blended(Theme::backdrop(), Theme::windowBackground());
        EXPECT_LE(PictureColours::colourDistance(covered, backdrop), 3)
            << "the window beside the dialog is " << covered.name().toStdString() << ", not dimmed to "
            << backdrop.name().toStdString();
        auto *content = quick->property("contentItem").value<QQuickItem *>();
        ASSERT_TRUE(content && content->parentItem());
        const QColor body = PictureColours::dominantColour(picture, PictureColours::sceneRect(content->parentItem()));
        EXPECT_EQ(body.lightness() < 128, dark) << "the dialog is drawn on " << body.name().toStdString();
        QQuickItem *pathBar = visible(*window, [](QQuickItem *item) {
            return QByteArray(item->metaObject()->className()).contains("FolderBreadcrumbBar");
        });
        ASSERT_TRUE(pathBar);
        const QColor path = PictureColours::dominantColour(picture, PictureColours::sceneRect(pathBar));
        EXPECT_EQ(path.lightness() < 128, dark) << "the folder path is drawn on " << path.name().toStdString();
        // The chosen file's row keeps its name readable.
        QQuickItem *chosenRow = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            chosenRow = visible(*window, [](QQuickItem *item) {
                return QByteArray(item->metaObject()->className()).startsWith("FileDialogDelegate_")
                    && item->property("highlighted").toBool();
            });
            return chosenRow != nullptr;
        }, hangTimeoutMs));
        QQuickItem *rowName = nullptr;
        for (QQuickItem *item : allItemsBelow(chosenRow))
            if (item->inherits("QQuickText") && item->property("text").toString() == chosenRow->property("fileName").toString())
                rowName = item;
        ASSERT_TRUE(rowName);
        const QImage withRows = grabAtRest(*window);
        const QColor rowBackground = PictureColours::dominantColour(withRows, PictureColours::sceneRect(chosenRow));
        const QColor rowText = ThemePalette::blended(rowName->property("color").value<QColor>(), rowBackground);
        EXPECT_GE(ThemePalette::contrastRatio(rowText, rowBackground), 4.5)
            << "the chosen file's name is " << rowText.name().toStdString() << " on " << rowBackground.name().toStdString();
        keepPicturesAsMade(QStringLiteral("file-dialog-made-") + QString::fromLatin1(mode));

        // A press on the backdrop leaves the dialog, as it leaves every other dialog, and
        // chooses nothing.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(4, 4));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, hangTimeoutMs));
        EXPECT_TRUE(chosen().isEmpty());
    }
}

// Every save of the screens goes through SaveFileDialog and takes its choice from `chosen`, which
// comes only after the replace question: no screen saves from a FileDialog of its own, or from
// `accepted`.
TEST(SaveDialogs, EverySaveOfTheScreensGoesThroughTheQuestion)
{
    static const QRegularExpression ownSaveDialog(QStringLiteral(R"(FileDialog\s*\{[^}]*fileMode:\s*FileDialog\.SaveFile)"));
    static const QRegularExpression saveDialog(QStringLiteral(R"(\b(?:SaveFileDialog|PdfSaveDialog)\s*\{([^}]*)\})"));
    int saveDialogs = 0;
    QDirIterator it(QStringLiteral(VEMPARISTO_SOURCE_DIR), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QFileInfo(path).fileName();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        if (name != QStringLiteral("SaveFileDialog.qml"))
            EXPECT_FALSE(ownSaveDialog.match(text).hasMatch()) << name.toStdString() << " saves through a dialog of its own";
        if (name == QStringLiteral("PdfSaveDialog.qml"))
            continue;
        for (auto matches = saveDialog.globalMatch(text); matches.hasNext();) {
            const QString body = matches.next().captured(1);
            ++saveDialogs;
            EXPECT_TRUE(body.contains(QStringLiteral("onChosen"))) << name.toStdString();
            EXPECT_FALSE(body.contains(QStringLiteral("onAccepted"))) << name.toStdString();
        }
    }
    // The tools panel, the history detail, and the annotator's Markdown and PDF exports.
    EXPECT_GE(saveDialogs, 4);
}
