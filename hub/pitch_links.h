#pragma once
// Installs, once, the calls of the manager and of the display windows towards
// the pitch detection of their instance. The processor's constructor calls it.
void Install_pitch_links();
