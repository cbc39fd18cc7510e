// The local application origin, kehys://localhost, served from the context's asset source.
#pragma once

namespace kehys::gtk {

struct GtkApp;

void register_asset_scheme(GtkApp& app);

}  // namespace kehys::gtk
