// The slide flute: its model, its damped moves through a pseudo-terminal that
// stands in for the servo, and the serial line's helpers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "common/capture.h"
#include "common/hand_clock.h"
#include "pitch/pitch.h"
#include "pitch/serial.h"

namespace {

// Counts the calls to the engine's pause hook. Swapping it in for the real pause keeps the tests
// from sleeping, and the count shows whether a pause was asked for: the reopen test expects none
// while the device is missing and one once the line opens.
int pauses = 0;
void no_pause(double) { ++pauses; }

// The servo's side of a pseudo-terminal; `slave` is the device to open.
struct Servo {
    // Stays -1 when posix_openpt fails; the destructor closes only a descriptor that is not
    // negative.
    int master = -1;
    std::string slave;
    Servo()
    {
        // The slave's name is filled in only after the grant and the unlock both succeed. An empty
        // `slave` therefore means there is no usable pseudo-terminal, which the moves test checks
        // before going on.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            slave = ptsname(master);
        // The master side raw too, so the bytes come through unchanged.
        termios t {};
        if (master >= 0 && tcgetattr(master, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(master, TCSANOW, &t);
        }
    }
    ~Servo()
    {
        if (master >= 0)
            close(master);
    }
    // Every byte that arrives within a short wait.
    std::vector<int> received()
    {
        std::vector<int> out;
        pollfd p { master, POLLIN, 0 };
        // Each poll waits up to 200 ms for more bytes, so the call returns about 200 ms after the
        // last byte. An empty result means nothing came in the first 200 ms. Bytes are read as
        // unsigned char, so they compare as values 0 to 255.
        while (poll(&p, 1, 200) > 0 && (p.revents & POLLIN)) {
            unsigned char b[64];
            const ssize_t n = read(master, b, sizeof b);
            if (n <= 0)
                break;
            out.insert(out.end(), b, b + n);
        }
        return out;
    }
};

// An editor-side engine that drives the servo through `servo`.
void wire(Pitch& p, const Servo& servo)
{
    // The engine reads its time from the hand clock, which the tests move by assigning
    // `hand_clock::now`; `device_path` sends the servo bytes to the pseudo-terminal.
    p.now_s = hand_clock::at(0.0);
    p.pause_s = no_pause;
    p.device_path = servo.slave;
}

} // namespace

TEST(SlideModel, SpanAndPitchOfAPosition)
{
    Pitch p(0);
    EXPECT_NEAR(p.compute_Dx(60.0), 1.3, 1e-12);
    EXPECT_NEAR(p.compute_Dx(91.0), 1.6, 1e-12);
    EXPECT_NEAR(p.compute_Dx(75.5), 1.45, 1e-12);
    p.pitch_detect = 70.0;
    p.pos = 20;
    // Moving from position 20 to 80 lowers the detected 70 by 0.75 times Dx(70): Dx(70) is 1.3 +
    // 0.3 × 10/31 ≈ 1.3968, so the result is 70 − 1.0476 ≈ 68.952. The Dx figures above fit a
    // straight line from 1.3 at 60 to 1.6 at 91.
    EXPECT_NEAR(p.convert_pos_to_pitch(80), 70.0 - 0.75 * p.compute_Dx(70.0), 1e-12);
    EXPECT_NEAR(p.convert_pos_to_pitch(80), 68.952, 1e-3);
    EXPECT_DOUBLE_EQ(p.convert_pos_to_pitch(20), 70.0);
}

TEST(SlideServo, DampedMovesReachTheTarget)
{
    Servo servo;
    ASSERT_FALSE(servo.slave.empty());
    Pitch p(0);
    wire(p, servo);
    p.opt_slide_flute = 2;
    p.opt_detect_pitch = 1;
    p.period = 100.0;
    p.pos = 20;
    p.pos_target = 60;
    hand_clock::now = 100.0;
    // With the last move stamped at the current time, the first call comes too soon to move.
    p.t_last_move = 100.0;
    // Too soon: nothing moves.
    p.Ajust_slide_position();
    EXPECT_EQ(p.pos, 20);
    std::vector<int> sent;
    for (int k = 0; k < 5; ++k) {
        hand_clock::now += 0.5;
        p.Ajust_slide_position();
    }
    // Each step covers 30 % of the distance left, truncated: 20 + 40 × 0.3 = 32, then 40, 46, 50
    // and 53. The line opened on the first move, which records the device name and raises
    // `settings_changed`.
    EXPECT_EQ(servo.received(), (std::vector<int> { 0x20, 0x28, 0x2E, 0x32, 0x35 }));
    EXPECT_EQ(p.nom_fichier_USB, servo.slave);
    EXPECT_EQ(p.settings_changed.load(), 1);
    // Truncation alone would stop at 57; the last positions come one by one.
    for (int k = 0; k < 20; ++k) {
        hand_clock::now += 0.5;
        p.Ajust_slide_position();
    }
    EXPECT_EQ(p.pos, 60);
    const std::vector<int> rest = servo.received();
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), 60);
    // And downward.
    p.pos_target = 10;
    for (int k = 0; k < 40; ++k) {
        hand_clock::now += 0.5;
        p.Ajust_slide_position();
    }
    EXPECT_EQ(p.pos, 10);
}

TEST(SlideServo, NoMoveWithoutAPitchATargetOrTheMode)
{
    struct Case {
        int mode, detect;
        double period;
        int target;
    };
    // Each case breaks one condition: mode 1 instead of 2, detection off, a period of 0, or a
    // target of -1.
    const Case cases[] = { { 1, 1, 100.0, 60 }, { 2, 0, 100.0, 60 }, { 2, 1, 0.0, 60 }, { 2, 1, 100.0, -1 } };
    for (const Case& c : cases) {
        Servo servo;
        Pitch p(0);
        wire(p, servo);
        p.opt_slide_flute = c.mode;
        p.opt_detect_pitch = c.detect;
        p.period = c.period;
        p.pos = 20;
        p.pos_target = c.target;
        // Ten seconds past the last move, so timing is never what holds the slide back.
        hand_clock::now = p.t_last_move + 10.0;
        p.Ajust_slide_position();
        EXPECT_EQ(p.pos, 20);
        EXPECT_TRUE(servo.received().empty());
    }
}

TEST(SlideServo, PositionsAreClampedToOneByte)
{
    Servo servo;
    Pitch p(0);
    wire(p, servo);
    for (int v : { 0, -7, 200, 33 })
        ASSERT_EQ(p.Position_coulisse(serialport_init(servo.slave.c_str(), 9600), v), 0);
    // The values 0 and -7 are sent as 1, 200 is sent as 0x50 (80), and 33 passes unchanged, so
    // positions are kept within 1 to 80.
    EXPECT_EQ(servo.received(), (std::vector<int> { 0x01, 0x01, 0x50, 0x21 }));
}

TEST(SlideServo, AMissingDeviceFailsOnceWithoutBlockingAndIsRetriedLater)
{
    Pitch p(0);
    p.now_s = hand_clock::at(0.0);
    pauses = 0;
    p.pause_s = no_pause;
    p.device_path = "/nonexistent/ttyUSB0";
    hand_clock::now = 1000.0;
    Capture_stderr();
    // Ten calls at the same clock instant must neither wait nor open more than once; together they
    // must take under 0.25 s.
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 10; ++k)
        p.set_slider_to_pos();
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::string err = Captured_stderr();
    EXPECT_LT(spent, 0.25);
    EXPECT_EQ(pauses, 0);
    EXPECT_EQ(p.fd, -1);
    // One opening tried, one message.
    size_t n = 0;
    // Counts each appearance of the open-failure message; exactly one proves the later calls did
    // not try again.
    for (size_t at = err.find("init_serialport: Unable to open port"); at != std::string::npos;
         at = err.find("init_serialport: Unable to open port", at + 1))
        ++n;
    EXPECT_EQ(n, 1u) << err;
    // Later it is tried again, and a servo that appeared is found.
    Servo servo;
    p.device_path = servo.slave;
    // One second later is still inside the reopen interval, so the line stays closed even though
    // the servo now exists.
    hand_clock::now += 1.0;
    p.set_slider_to_pos();
    EXPECT_EQ(p.fd, -1);
    // Once the interval has passed, the open succeeds, one pause is asked for, and the current
    // position 30 is sent.
    hand_clock::now += p.reopen_interval;
    p.pos = 30;
    p.set_slider_to_pos();
    EXPECT_NE(p.fd, -1);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(servo.received(), (std::vector<int> { 30 }));
}

TEST(SlideServo, TheLineClosesWithItsEngine)
{
    Servo servo;
    int fd = -1;
    {
        Pitch p(0);
        wire(p, servo);
        p.pos = 5;
        p.set_slider_to_pos();
        fd = p.fd;
        ASSERT_NE(fd, -1);
        EXPECT_NE(fcntl(fd, F_GETFD), -1);
    }
    // F_GETFD fails on a closed descriptor, so destroying the engine closed its line.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST(SerialLine, InitSetsRawEightNoParityOneStopAndTheReadTimeOut)
{
    Servo servo;
    const int fd = serialport_init(servo.slave.c_str(), 9600);
    ASSERT_GE(fd, 0);
    termios t {};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    // VMIN 0 with VTIME 20 lets a read return once any bytes arrive, or after at most 2 s (VTIME
    // counts tenths of a second).
    EXPECT_EQ(t.c_cc[VTIME], 20);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
    close(fd);
}

TEST(SerialLine, WritesAndBoundedReads)
{
    Servo servo;
    const int fd = serialport_init(servo.slave.c_str(), 115200);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(serialport_write(fd, "ab"), 0);
    EXPECT_EQ(serialport_writebyte(fd, 0x7A), 0);
    EXPECT_EQ(servo.received(), (std::vector<int> { 'a', 'b', 0x7A }));

    const unsigned char in[] = { 0x31, 0x32, 0x0A, 0x33 };
    ASSERT_EQ(write(servo.master, in, sizeof in), static_cast<ssize_t>(sizeof in));
    char buf[8];
    // Filling the buffer with 'x' first makes EXPECT_STREQ prove that the read wrote its own
    // terminating NUL after the terminator byte.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(serialport_read_until(fd, buf, sizeof buf, 0x0A, 1000), 0);
    EXPECT_STREQ(buf, "12\n");

    // No terminating byte: the buffer's end stops the read, then a time-out.
    const unsigned char many[] = "0123456789";
    ASSERT_GT(write(servo.master, many, 10), 0);
    char small[4];
    // Four bytes leave room for three characters and a NUL: "3", left over from the first write,
    // then "01". With no newline found the call returns -1.
    EXPECT_EQ(serialport_read_until(fd, small, sizeof small, 0x0A, 1000), -1);
    EXPECT_STREQ(small, "301");
    char rest[32];
    const auto t0 = std::chrono::steady_clock::now();
    // The remaining "23456789" arrives, but no newline follows, so the 100 ms time-out ends the
    // read with -1 well within a second.
    EXPECT_EQ(serialport_read_until(fd, rest, sizeof rest, 0x0A, 100), -1);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 1.0);
    EXPECT_STREQ(rest, "23456789");
    close(fd);
}
