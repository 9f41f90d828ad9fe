// The wind controller's parameter message. No MIDI list receives it: it only
// shows in the trace, as the bytes to send to the controller.
#include <array>
#include <iostream>

#include "tuning/tuning.h"

void Tuning::Apply_Ewi_Parameters() {
    if (verbose == 0)
        return;
    const char* const dashes = "----------------------------------";
    std::cout << "void Tuning::Apply_Ewi_Parameters()" << std::endl << dashes << std::endl;
    auto low8 = [](int v) { return static_cast<unsigned char>(v & 0xFF); };
    const std::array<unsigned char, 14> message{
        0xF0, 0x47, 0x7F, 0x6D, 0x00, 0x00, 0x06, low8(breath_gain), low8(bite_gain), low8(bite_ac_gain),
        low8(bend_gain), low8(key_delay), 0x7F, 0xF7};
    std::cout << "Message pour EWI=" << std::endl;
    for (unsigned char b : message)
        std::cout << std::hex << static_cast<int>(b) << ",";
    // Later traces on the same stream print their numbers in decimal.
    std::cout << std::dec << std::endl;
    std::cout << "Fin: void Tuning::Apply_Ewi_Parameters()" << std::endl << dashes << std::endl;
}
