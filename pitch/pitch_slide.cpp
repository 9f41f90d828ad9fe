// The slide flute: the slide's model, its damped moves and the servo's line.
#include <algorithm>
#include <cmath>
#include <unistd.h>

#include "pitch/pitch.h"
#include "pitch/serial.h"
#include "tuning/print.h"

double Pitch::compute_Dx(double x) const
{
    const double u = (x - 60.0) / 31.0;
    return Dx1 * (1.0 - u) + Dx2 * u;
}

double Pitch::convert_pos_to_pitch(int p) const
{
    const int travel = pos_max - pos_min;
    if (travel == 0)
        return pitch_detect;
    return pitch_detect - static_cast<double>(p - pos) / travel * compute_Dx(pitch_detect);
}

void Pitch::Ajust_slide_position()
{
    if (opt_slide_flute < 2 || opt_detect_pitch == 0)
        return;
    const double now = now_s();
    const double e = now - t_last_move;
    if (!(period > 0.0) || pos_target < 0 || !(e > duree_min_coulisse))
        return;
    const double next = std::trunc((1.0 - rate_cv) * pos + rate_cv * pos_target);
    int p = std::isfinite(next) ? static_cast<int>(std::clamp(next, -1.0e6, 1.0e6)) : pos;
    // Truncation stalls an upward move a few positions short of its target
    // (0.7 * 57 + 0.3 * 60 = 57.9): the last positions are taken one by one.
    if (p == pos && pos != pos_target)
        p = pos + (pos_target > pos ? 1 : -1);
    pos = p;
    set_slider_to_pos();
    t_last_move = now;
}

void Pitch::set_slider_to_pos()
{
    if (fd == -1) {
        // A missing servo is tried again only now and then, so that the
        // manager's tick never waits on it.
        const double now = now_s();
        if (now - t_open_failed < reopen_interval)
            return;
        nom_fichier_USB = device_path;
        fd = serialport_init(nom_fichier_USB.c_str(), 9600);
        if (fd == -1) {
            t_open_failed = now;
            return;
        }
        pause_s(0.5);
    }
    if (Position_coulisse(fd, pos) != 0) {
        // The move is lost; a line that no longer takes bytes is reopened.
        Print_out() << "Pitch: the slide position could not be sent to " << nom_fichier_USB << '\n';
        Close_line();
        t_open_failed = now_s();
    }
    settings_changed = 1;
}

int Pitch::Position_coulisse(int line, int p)
{
    const int most = std::clamp(pos_max, 1, 255);
    const int v = std::clamp(p, 1, most);
    return serialport_writebyte(line, static_cast<uint8_t>(v));
}

void Pitch::Close_line()
{
    if (fd != -1) {
        close(fd);
        fd = -1;
    }
}
