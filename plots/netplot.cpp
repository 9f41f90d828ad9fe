// The lattice plot: its settings, projection, framing and text dump; and the
// calls of the other engines and of its window towards it.

#include "plots/netplot.h"

#include <cmath>
#include <ostream>

#include "instance/manager_view.h"
#include "plots/netplot_scene.h"
#include "plots/plot_links.h"
#include "tuning/divers.h"
#include "tuning/print.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace {

void Pad(std::vector<int>& L, size_t n)
{
    // Only grows, never shrinks; the added components are 0.
    if (L.size() < n)
        L.resize(n, 0);
}

int Component(const std::vector<int>& L, size_t i)
{
    // An index past the end reads as 0 without growing the vector.
    return i < L.size() ? L[i] : 0;
}

} // namespace

// coef_proj is declared before the projection members, so it is already set here. At 1.0 this
// gives X = x - 0.4z and Y = y - 0.3z, drawing depth down and to the left.
Netplot::Netplot()
    : proj_a(coef_proj), proj_b(0.0), proj_c(-1.2 * coef_proj / 3.0), proj_d(0.0), proj_e(coef_proj),
      proj_f(-1.2 * coef_proj / 4.0), L_key_xyp(n_keys_kept, { 0.0, 0.0, 0.0 })
{
    L_midi_messages.reserve(16);
    Install_plot_links();
    Install_netplot_links();
}

Tuning* Netplot::editor_tuning() const
{
    // Null while no manager is attached; callers must check.
    return p_manager != nullptr ? p_manager->p_tuning : nullptr;
}

Quorvel* Netplot::editor_lattice() const
{
    // The manager's own lattice wins; otherwise the tuning's is used, or null.
    if (p_manager == nullptr)
        return nullptr;
    if (p_manager->p_quorvel != nullptr)
        return p_manager->p_quorvel;
    return p_manager->p_tuning != nullptr ? p_manager->p_tuning->p_quorvel : nullptr;
}

// A point at the observer's depth (or beyond it) has no central projection:
// it is drawn without perspective rather than divided by zero.
void Netplot::Convert_xyz_to_XY(double x, double y, double z, double& X, double& Y)
{
    if (opt_perspective != 0) {
        const double d = z_pp - z;
        // z_pp / d catches a zero, tiny or NaN depth difference that would give an infinite or
        // undefined picture.
        if (d == 0.0 || !std::isfinite(z_pp / d)) {
            X = x;
            Y = y;
            return;
        }
        // Central projection about (x_pp, y_pp): with z_pp 9, x_pp 5 and x 6, depth 0 gives X 6
        // and depth 3 gives 6.5, so nearer points spread outward.
        X = z_pp * (x - x_pp) / d + x_pp;
        Y = z_pp * (y - y_pp) / d + y_pp;
    } else {
        X = proj_a * x + proj_b * y + proj_c * z;
        Y = proj_d * x + proj_e * y + proj_f * z;
    }
}

void Netplot::Calcul_Ln_to_XY(std::vector<int>& L, double& X, double& Y)
{
    // Padding to 8 makes indexes 4 to 7 valid, and it changes the caller's vector. Index 0 is
    // never read.
    Pad(L, 8);
    Convert_xyz_to_XY(L[1], L[2], L[3], X, Y);
    // The higher primes by the sign of their exponent only.
    static constexpr double plus[4][2] = { { -0.2, 0.1 }, { 0.1, 0.2 }, { 0.2, 0.1 }, { -0.1, 0.2 } };
    static constexpr double minus[4][2] = { { 0.2, -0.1 }, { -0.1, -0.2 }, { 0.0, 0.2 }, { 0.1, -0.2 } };
    // Each higher prime adds a fixed offset chosen by the sign of its exponent alone. L[4] = 2 and
    // L[5] = -1 give dx -0.3 and dy -0.1, so X moves by -0.45 and Y by -0.15.
    double dx = 0, dy = 0;
    for (size_t i = 0; i < 4; ++i) {
        const int e = L[4 + i];
        if (e > 0) {
            dx += plus[i][0];
            dy += plus[i][1];
        } else if (e < 0) {
            dx += minus[i][0];
            dy += minus[i][1];
        }
    }
    X += 1.5 * dx;
    Y += 1.5 * dy;
}

double Netplot::Get_coef2(std::vector<int>& L)
{
    const double d = z_pp - Component(L, 3);
    // The perspective ratio is used whatever opt_perspective says: z_pp 9 gives 1 at depth 0 and
    // 1.5 at depth 3. C2 then scales it when any higher prime is present.
    double c = d == 0.0 ? 1.0 : z_pp / d;
    if (!std::isfinite(c))
        c = 1.0;
    int high = 0;
    for (size_t i = 4; i < 8; ++i)
        high += std::abs(Component(L, i));
    if (high > 0)
        c = C2 * c;
    return c;
}

void Netplot::Convert_wrt_Lnmin_to_wrt_Ln_np(std::vector<int>& L)
{
    Tuning* t = editor_tuning();
    Quorvel* q = editor_lattice();
    // Without a lattice the minimum is {0}.
    const std::vector<int> Ln_min = q != nullptr ? q->Ln_min : std::vector<int> { 0 };
    // With a temperament the tuning's reference is subtracted; otherwise the plot's own Ln_np is.
    // The lattice minimum is then added back.
    if (t != nullptr && t->temperament > 0)
        L = L - t->Ln_ref + Ln_min;
    else
        L = L - Ln_np + Ln_min;
}

void Netplot::af_o_min()
{
    // Only asks for a content redraw.
    redraw = 1;
}

void Netplot::af_changes()
{
    if (verbose)
        Print_out() << "Netplot::af_changes()" << '\n';
    redraw = 2;
    // NaN fails both comparisons and passes the clamps untouched, which is why it needs the
    // separate check below.
    if (C2 > 1)
        C2 = 1;
    if (C2 < 0)
        C2 = 0;
    // A value restored as NaN would poison every radius.
    if (std::isnan(C2))
        C2 = 0.5;
}

double Netplot::Octave_angle(int octave) const
{
    // An empty or inverted octave range counts as one octave, avoiding a division by zero.
    int n = o_max - o_min + 1;
    if (n <= 0)
        n = 1;
    // The octaves share half a turn, starting at 1.5π (straight down). With o_min 3 and o_max 8,
    // octave 3 sits at 1.5π and octave 6 at π (left).
    return 1.5 * juce::MathConstants<double>::pi - juce::MathConstants<double>::pi * (octave - o_min) / n;
}

std::array<int, 6> Netplot::Drawn_box() const
{
    std::vector<int> m = Min(Ln_min_keys, Ln_min_notes);
    std::vector<int> M = Max(Ln_max_keys, Ln_max_notes);
    // Padding makes components 1 to 3 exist even when the combined vectors are short.
    Pad(m, 4);
    Pad(M, 4);
    return { m[1], M[1], m[2], M[2], m[3], M[3] };
}

void Netplot::Frame(juce::Graphics& g, Quorvel* q)
{
    // Without a window the canvas keeps its previous box.
    if (juce::Component* w = Window()) {
        canvas.x = w->getX();
        canvas.y = w->getY();
        canvas.w = w->getWidth();
        canvas.h = w->getHeight();
    }
    canvas.SetFillColor(g, C_bg);

    const std::array<int, 6> box = Drawn_box();
    x_min = box[0];
    x_max = box[1];
    y_min = box[2];
    y_max = box[3];
    z_min = box[4];
    z_max = box[5];

    // The picture stays put while the reference moves by fewer than 3 steps
    // along 3 or 5; every other axis follows it at once.
    std::vector<int> old = Ln_np;
    // Padding makes old[1] and old[2] readable. A new Ln_np of {0} fails the size test below, so
    // nothing is kept.
    Pad(old, 4);
    Ln_np = q != nullptr ? q->Ln_min : std::vector<int> { 0 };
    // With old[1] 0, a new value of 2 is held back at 0, while 3 is taken.
    for (size_t i = 1; i <= 2; ++i)
        if (i < Ln_np.size() && std::abs(old[i] - Ln_np[i]) < 3)
            Ln_np[i] = old[i];

    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    // With the default negative z coefficients, depth moves points left and down, so z_max belongs
    // to the low corner and z_min to the high one.
    Convert_xyz_to_XY(x_min, y_min, z_max, X1, Y1);
    Convert_xyz_to_XY(x_max, y_max, z_min, X2, Y2);
    if (std::isfinite(X1) && std::isfinite(Y1) && std::isfinite(X2) && std::isfinite(Y2)) {
        // Hysteresis: the low bound is kept within a - 2 to a - 0.5, and the high bound within b +
        // 0.5 to b + 2. For a 0, lo -5 becomes -2, lo -0.2 becomes -0.5, and lo -1 stays.
        auto follow = [](double& lo, double& hi, double a, double b) {
            if (a - 2 > lo)
                lo = a - 2;
            if (lo > a - 0.5)
                lo = a - 0.5;
            if (b + 0.5 > hi)
                hi = b + 0.5;
            if (hi > b + 2)
                hi = b + 2;
        };
        follow(xv_min, xv_max, X1, X2);
        follow(yv_min, yv_max, Y1, Y2);
        // A reset fits the box with a 0.5 margin and a minimum of 4 by 3, centred. X1 0 and X2 1
        // give -0.5..1.5, which widens to -1.5..2.5.
        if (reset_range == 1) {
            xv_min = X1 - 0.5;
            xv_max = X2 + 0.5;
            yv_min = Y1 - 0.5;
            yv_max = Y2 + 0.5;
            if (xv_max - xv_min < 4) {
                const double c = (xv_min + xv_max) / 2;
                xv_min = c - 2;
                xv_max = c + 2;
            }
            if (yv_max - yv_min < 3) {
                const double c = (yv_min + yv_max) / 2;
                yv_min = c - 1.5;
                yv_max = c + 1.5;
            }
        }
    }
    // The reset request is used up even when the corners were not finite.
    reset_range = 0;
    canvas.Range(xv_min, yv_min, xv_max, yv_max);
}

std::ostream& operator<<(std::ostream& os, const Netplot& p)
{
    // Prints one name=value line per setting; std::endl flushes after each line.
    os << " Parametres pour la classe Netplot" << std::endl;
    os << " ################################" << std::endl;
    os << " verbose=" << p.verbose << std::endl;
    os << " o_min=" << p.o_min << std::endl;
    os << " o_max=" << p.o_max << std::endl;
    os << " opt_smooth=" << p.opt_smooth << std::endl;
    os << " etat_smooth=" << p.etat_smooth << std::endl;
    os << " opt_grid=" << p.opt_grid << std::endl;
    os << " opt_show_pitch_shift=" << p.opt_show_pitch_shift << std::endl;
    os << " opt_perspective=" << p.opt_perspective << std::endl;
    os << " x_pp=" << p.x_pp << std::endl;
    os << " y_pp=" << p.y_pp << std::endl;
    os << " z_pp=" << p.z_pp << std::endl;
    os << " x_min=" << p.x_min << std::endl;
    os << " x_max=" << p.x_max << std::endl;
    os << " y_min=" << p.y_min << std::endl;
    os << " y_max=" << p.y_max << std::endl;
    os << " z_min=" << p.z_min << std::endl;
    os << " z_max=" << p.z_max << std::endl;
    os << " coef=" << p.coef << std::endl;
    os << " R2=" << p.R2 << std::endl;
    os << " C2=" << p.C2 << std::endl;
    return os;
}
