#pragma once

class QQmlApplicationEngine;
class QQuickWindow;

namespace kovra {

// The client's entry: prepares the UI engine and mounts the root (KovraApp).
// Returns the root window, or nullptr when the root could not be loaded.
QQuickWindow *mountRoot(QQmlApplicationEngine &engine);

}
