#pragma once

namespace corv {

// Assembles the shell, builds the application context on its own thread and runs the
// event loop; the process ends from inside the loop.
void run();

}  // namespace corv
