// The wind controller's parameter message. No MIDI list receives it: it only
// shows in the trace, as the bytes to send to the controller.
#include <array>

#include "tuning/print.h"
#include "tuning/tuning.h"

void Tuning::Apply_Ewi_Parameters() {
    if (verbose == 0)
        return;
    const char* const dashes = "----------------------------------";
    Print_out() << "void Tuning::Apply_Ewi_Parameters()" << '\n' << dashes << '\n';
    auto low8 = [](int v) { return static_cast<unsigned char>(v & 0xFF); };
    const std::array<unsigned char, 14> message{
        0xF0, 0x47, 0x7F, 0x6D, 0x00, 0x00, 0x06, low8(breath_gain), low8(bite_gain), low8(bite_ac_gain),
        low8(bend_gain), low8(key_delay), 0x7F, 0xF7};
    {
        Print bytes(1);
        bytes << "Message pour EWI=" << '\n' << std::hex;
        for (unsigned char b : message)
            bytes << static_cast<int>(b) << ",";
        bytes << '\n';
    }
    Print_out() << "Fin: void Tuning::Apply_Ewi_Parameters()" << '\n' << dashes << '\n';
}
