#pragma once

class QQmlApplicationEngine;
class QQmlEngine;
class QQuickWindow;

namespace kovra {

// Style, theme fonts and module paths; every engine that shows a view needs it.
void prepareEngine(QQmlEngine &engine);

// The client's entry: prepares the UI engine and mounts the root (KovraApp).
// Returns the root window, or nullptr when the root could not be loaded.
QQuickWindow *mountRoot(QQmlApplicationEngine &engine);

}
