/*
 * Checks the EWI parameter message that Apply_Ewi_Parameters builds from the wind settings. With
 * verbose set, it traces the message in hex between banner lines and leaves the stream in decimal;
 * without verbose, it prints nothing and changes no setting.
 */
#include <gtest/gtest.h>

#include "common/capture.h"
#include "tuning/print.h"
#include "tuning/tuning.h"

TEST(Wind, TraceOfTheParameterMessageThenDecimalAgain) {
    Tuning t(0, 0);
    t.verbose = 1;
    Capture cap;
    t.Apply_Ewi_Parameters();
    // The 255 written after the call comes out as 255, not ff, which shows the trace put the
    // stream back to decimal.
    Print_out() << 255 << '\n';
    const std::string dashes = "----------------------------------";
    EXPECT_EQ(cap.out(), "void Tuning::Apply_Ewi_Parameters()\n" + dashes +
                             "\nMessage pour EWI=\nf0,47,7f,6d,0,0,6,40,40,40,40,8,7f,f7,\n"
                             "Fin: void Tuning::Apply_Ewi_Parameters()\n" +
                             dashes + "\n255\n");
}

TEST(Wind, SettingsGoInByTheirLowEightBits) {
    Tuning t(0, 0);
    t.verbose = 1;
    t.breath_gain = 0;
    t.bite_gain = 127;
    t.bite_ac_gain = 300;  // 0x12c
    t.bend_gain = -1;
    t.key_delay = 15;
    Capture cap;
    t.Apply_Ewi_Parameters();
    // Each setting is sent as its low byte: 300 gives 2c, -1 gives ff and 15 gives f.
    EXPECT_NE(cap.out().find("\nf0,47,7f,6d,0,0,6,0,7f,2c,ff,f,7f,f7,\n"), std::string::npos) << cap.out();
}

TEST(Wind, SilentWithoutTrace) {
    Tuning t(0, 0);
    Capture cap;
    t.Apply_Ewi_Parameters();
    EXPECT_EQ(cap.out(), "");
    EXPECT_EQ(t.breath_gain, 64);
    EXPECT_EQ(t.key_delay, 8);
}
