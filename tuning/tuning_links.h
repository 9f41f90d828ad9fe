#pragma once
// Calls from the temperament engine towards engines that sit on top of it: the
// manager's change flag, the plots' repaint requests, the editor's widgets and
// the external connection. The engine only knows these hooks; whoever owns the
// other side (manager, Com, plots, network) installs them once at start-up.
// A hook left empty does nothing, so the engine runs headless.

class Tuning;

struct Tuning_links {
    // The manager's `changed` flag of the engine's instance: settings must be
    // copied to the audio side at the next tick.
    void (*manager_changed)(Tuning& t) = nullptr;
    // `redraw` of the pitch plot and of the lattice plot of the engine's instance.
    void (*redraw_plots)(Tuning& t) = nullptr;
    // Refresh the widget bound under `binding` ("Tuning_ch_out_min") from the engine.
    void (*refresh_widget)(Tuning& t, const char* binding) = nullptr;
    // Enable or disable the widget bound under `binding`.
    void (*enable_widget)(Tuning& t, const char* binding, bool on) = nullptr;
    // The plot settings that follow the temperament editing switch (forest
    // width and staff of the pitch plot, forest of the lattice plot).
    void (*edit_temperament_plots)(Tuning& t, bool editing) = nullptr;
    // External connection: open or close after `opt_external_connect`, close
    // an open connection when the engine goes, and queue the user announcement.
    void (*ec_apply)(Tuning& t) = nullptr;
    // Opens the connection a restored state switched on, retrying a server
    // that cannot be reached now.
    void (*ec_resume)(Tuning& t) = nullptr;
    void (*ec_close)(Tuning& t) = nullptr;
    void (*ec_send_name)(Tuning& t) = nullptr;
};

// One set per loaded bundle; written at start-up only, read from any thread.
extern Tuning_links tuning_links;
