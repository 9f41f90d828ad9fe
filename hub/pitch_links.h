#pragma once
// Installs, once, the calls of the manager, of the display windows and of the
// pitch plot towards the pitch detection of their instance. The processor's constructor calls it.
void Install_pitch_links();
