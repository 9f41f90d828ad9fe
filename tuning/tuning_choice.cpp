// Stand-in until the adaptive choice of pitch is built: the adaptive
// temperament gives no pitch yet (the lattice's reference point, flagged by a
// dissonance of 2^30, the value of an empty search window).
#include "tuning/tuning.h"

double Tuning::Choose_pitch(int, int, std::vector<int>& L_n, double& dis, int&) {
    L_n = {0};
    dis = 1073741824.0;
    return p_quorvel != nullptr ? p_quorvel->pitch_Ln_min : 60.0;
}
