// Start-up of the desktop host.
#pragma once

namespace zuv::app {

// Builds and runs the host; returns when the event loop has ended. Start-up failures end
// the process with exit status 101.
void run();

}  // namespace zuv::app
