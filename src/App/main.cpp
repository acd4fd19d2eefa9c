#include "Platform/Log.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(VemparistoPlugin)

int main(int argc, char *argv[])
{
    Log::installMessageHandler();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Vemparisto"));
    QGuiApplication::setOrganizationName(QStringLiteral("Vemparisto"));
    QGuiApplication::setOrganizationDomain(QStringLiteral("vemparisto.com"));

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
