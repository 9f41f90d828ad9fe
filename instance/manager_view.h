#pragma once
// What the engines below the hub see of their instance's manager: the engines
// it keeps in step. The plots reach their editor-side engine, lattice and
// instance through it; the manager (hub/manager.h) is one of these.

class Com;
class Instance;
class Netplot;
class Pitch;
class Quorvel;
class Tuning;
class Tunplot;

struct Manager_view {
    Com* p_com = nullptr;
    Tuning* p_tuning = nullptr;
    Quorvel* p_quorvel = nullptr;
    Tunplot* p_tunplot = nullptr;
    Netplot* p_netplot = nullptr;
    Pitch* p_pitch = nullptr;
    Instance* p_processor = nullptr;
};
