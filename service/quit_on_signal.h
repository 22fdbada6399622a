#pragma once

namespace kovra::service {

// Makes SIGINT and SIGTERM end the application's event loop normally, so that
// the database is closed cleanly. The signal handler only writes a byte to a
// pipe; the event loop reads it and quits.
void quitOnTerminationSignals();

} // namespace kovra::service
