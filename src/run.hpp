// Runs the program on the GTK backend.
#pragma once

namespace peltovarine {

// Returns only if the framework's loop ever gives control back.
void run();

}  // namespace peltovarine
