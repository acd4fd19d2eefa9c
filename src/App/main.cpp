#include "CanvasAuth/KeychainHelper.h"
#include "CanvasAuth/LaunchFlags.h"
#include "Platform/Log.h"
#include "Platform/SecretStore.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

Q_IMPORT_QML_PLUGIN(VemparistoPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_UiPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_BackendPlugin)
Q_IMPORT_QML_PLUGIN(Vemparisto_CanvasAuthPlugin)

namespace {
// Fire and forget: the purge is bounded and never holds up the window.
QCoro::Task<void> purgeLegacyKeychain()
{
    co_await KeychainHelper::purgeLegacyKeychainEntries();
}
} // namespace

int main(int argc, char *argv[])
{
    Log::installMessageHandler();
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Vemparisto"));
    QGuiApplication::setOrganizationName(QStringLiteral("Vemparisto"));
    QGuiApplication::setOrganizationDomain(QStringLiteral("vemparisto.com"));

    // Credentials are read once from the keyring (bounded to about a second) before anything
    // restores a session from them.
    QCoro::waitFor(SecretStore::shared().load());
    purgeLegacyKeychain();
    LaunchFlags::applyCommandLine(QCoreApplication::arguments());

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app,
                     [](QObject *object, const QUrl &) {
                         if (!object)
                             QCoreApplication::exit(1);
                     }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vemparisto/Main.qml")));
    return QGuiApplication::exec();
}
