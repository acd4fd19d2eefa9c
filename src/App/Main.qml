import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    title: "Vemparisto"
    width: 1200
    height: 800
    minimumWidth: 900
    minimumHeight: 600
    visible: true
}
