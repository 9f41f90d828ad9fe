#!/usr/bin/env python3
"""Writes rev_tables.cpp, the constant tables of the room reverb.

Run from anywhere: python3 libs/rev/gen_rev_tables.py
The output is committed; rerun only when a design value below changes.
"""
import math
import os

RATES = [8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000,
         64000, 88200, 96000, 128000, 176400, 192000]
ONE = 1 << 27
STEP = 1 << 20
STEPS_PER_DECADE = 64.0 / 3.0


def q27(x):
    return int(round(x * ONE))


def logu(x):
    """Log units: 64/3 steps per decade, 20 fraction bits."""
    return int(round(STEPS_PER_DECADE * math.log10(x) * STEP))


def step_ratio(k):
    """Delay-to-decay ratio at the lower edge of log step k."""
    return 10.0 ** ((k - 320.0 / 3.0) * 3.0 / 64.0)


def m_energy(i):
    return i * i / 8192.0 if i <= 64 else 1.0 - (127 - i) ** 2 / 7938.0


def brightness(i):
    return 0.25 + 0.75 * i / 128.0 if i <= 64 else 0.625 + 0.375 * (i - 64) / 63.0


def decay_time(i):
    """The decay time the network uses, also the value behind the labels."""
    if i <= 64:
        return 4.0 ** ((i - 64) / 64.0)
    return 4.0 ** ((i - 64) / 63.0)


def locut_freq(i):
    return 20.0 * 25.0 ** ((i - 1) / 126.0)


# ---------------------------------------------------------------- curves

mix_amp = [q27(math.sqrt(m_energy(i))) for i in range(128)]
amp_compl = [q27(math.sqrt(1.0 - (k / 128.0) ** 2)) for k in range(129)]
L4 = STEPS_PER_DECADE * math.log10(4.0) * STEP
t60_tlog = [int(round((i - 64) / (64.0 if i <= 64 else 63.0) * L4)) for i in range(128)]
t60ratio_tlog = [logu(1.0 / brightness(i) - 1.0) for i in range(127)] + [-ONE]
amp = [q27(0.25 * 10.0 ** (-4.0 * step_ratio(k))) for k in range(128)]
dif_norm = [-ONE] + [int(round(math.sqrt((1024.0 - k) / k) * (1 << 17))) for k in range(1, 1024)]


# The damping low-pass of a line: a one-pole whose response at 4 kHz equals
# the extra loss the high band must take over the line's delay, 10^(-4 q)
# with q the step's delay-to-decay ratio scaled by 1/r - 1.
def lpf_coef(rate, k):
    a = 10.0 ** (-4.0 * step_ratio(k))
    w = 2.0 * math.pi * min(4000.0, rate / 2.0) / rate
    A = 1.0 - a * a
    B = 1.0 - a * a * math.cos(w)
    if A <= 0.0:
        return 1.0
    p = A / (B + math.sqrt(max(B * B - A * A, 0.0)))
    return 1.0 - p


lpf = [[min(ONE, q27(lpf_coef(r, k))) for k in range(128)] for r in RATES]


# Crossover: coefficient 2w/(2 - w) of the cut-off, processed gain sqrt(1 - c).
def bypass_pair(i, rate):
    if i == 0:
        return (0, ONE)
    w = 2.0 * math.pi * locut_freq(i) / rate
    c = 2.0 * w / (2.0 - w)
    return (q27(c), q27(math.sqrt(1.0 - c)))


bypasspars = [[bypass_pair(i, r) for r in RATES] for i in range(128)]


# ---------------------------------------------------------------- network delays

def is_prime(n):
    if n < 2:
        return False
    if n % 2 == 0:
        return n == 2
    f = 3
    while f * f <= n:
        if n % f == 0:
            return False
        f += 2
    return True


T0 = 1292.0 / 44100.0
T15 = 2808.0 / 44100.0
RATIO = T15 / T0
MODEL_SCALE = [1.0, math.sqrt(1980.0 / 1292.0), 1980.0 / 1292.0]
# Delays that other settings were voiced against; kept as they are.
FORCED = {
    (0, 0, 0, 0): 233, (0, 0, 0, 7): 1292, (0, 0, 0, 14): 5631,
    (0, 0, 15, 7): 2808, (2, 0, 0, 7): 1980,
}


def line_seconds(model, half, j):
    t = T0 * RATIO ** (j / 15.0)
    if half == 1:
        t *= RATIO ** (1.0 / 30.0)
    return t * MODEL_SCALE[model]


delaypars = [[[[0] * 16 for _ in range(16)] for _ in range(2)] for _ in range(3)]
for m in range(3):
    for ri, rate in enumerate(RATES):
        used = {v for (fm, fh, fj, fr), v in FORCED.items() if fm == m and fr == ri}
        for h in range(2):
            for j in range(16):
                key = (m, h, j, ri)
                if key in FORCED:
                    n = FORCED[key]
                else:
                    base = int(round(line_seconds(m, h, j) * rate))
                    n = None
                    for d in range(0, 1000):
                        for cand in (base + d, base - d):
                            if is_prime(cand) and cand not in used:
                                n = cand
                                break
                        if n:
                            break
                    used.add(n)
                delaypars[m][h][j][1 + ri] = n
        for h in range(2):
            for j in range(16):
                delaypars[m][h][j][0] = logu(line_seconds(m, h, j))

# ---------------------------------------------------------------- reflections

C_SOUND = 343.0
EAR = 0.09
# Room sizes (width, depth, height), source distance from the front wall,
# listener distance at "d100" and lateral pan reach, in metres.
ROOMS = [
    dict(w=4.5, d=5.5, h=2.8, ys=1.2, r=1.5, reach=1.9),
    dict(w=8.0, d=10.0, h=3.5, ys=2.0, r=2.5, reach=2.0),
    dict(w=12.0, d=15.0, h=6.0, ys=3.0, r=4.0, reach=2.0),
]
WALL = 0.82          # amplitude kept per wall bounce
REF_WIDTH = 0.5      # share of the stereo side signal a reflection keeps
DIST_CORR = [1.0, 1.0, 0.78, 0.6, 0.438]
MAX_TIME = 0.0955
NREC = 284


def direct_gains(p):
    """Stereo image rotated towards the pan side, power kept, identity at 0."""
    if p <= 0.0:
        phl, phr = 0.0, (1.0 + p) * math.pi / 2.0
    else:
        phl, phr = p * math.pi / 2.0, math.pi / 2.0
    s = 1.0 / math.sqrt(2.0)
    return ((math.cos(phl) + math.cos(phr)) * s, (math.sin(phl) + math.sin(phr)) * s,
            (math.cos(phl) - math.cos(phr)) * s, (math.sin(phl) - math.sin(phr)) * s)


def images(room, src):
    w, d, h = room['w'], room['d'], room['h']
    x, y, z = src

    def axis(v, size):
        # first order: two images; second order on the same axis: two more
        return [(-v, 1), (2 * size - v, 1)], [(v - 2 * size, 2), (v + 2 * size, 2)]

    ax = axis(x, w)
    ay = axis(y, d)
    az = axis(z, h)
    first = []
    for (ix, _) in ax[0]:
        first.append(((ix, y, z), 1, -1))
    for (iy, _) in ay[0]:
        first.append(((x, iy, z), 1, 1))
    for (iz, _) in az[0]:
        first.append(((x, y, iz), 1, 1))
    second = []
    for (ix, _) in ax[1]:
        second.append(((ix, y, z), 2, 1))
    for (iy, _) in ay[1]:
        second.append(((x, iy, z), 2, 1))
    for (iz, _) in az[1]:
        second.append(((x, y, iz), 2, 1))
    for (ix, _) in ax[0]:
        for (iy, _) in ay[0]:
            second.append(((ix, iy, z), 2, -1))
    for (ix, _) in ax[0]:
        for (iz, _) in az[0]:
            second.append(((ix, y, iz), 2, -1))
    for (iy, _) in ay[0]:
        for (iz, _) in az[0]:
            second.append(((x, iy, iz), 2, 1))
    return first, second


def record(model, pan, dist):
    room = ROOMS[model]
    p = (pan - 8) / 8.0
    src = (room['w'] / 2.0 + p * room['reach'], room['ys'], 1.5)
    lis_y = room['ys'] + room['r'] * (1.0 + 0.25 * dist)
    left_ear = (room['w'] / 2.0 - EAR, lis_y, 1.5)
    right_ear = (room['w'] / 2.0 + EAR, lis_y, 1.5)

    def dist3(a, b):
        return math.sqrt(sum((u - v) ** 2 for u, v in zip(a, b)))

    first, second = images(room, src)
    assert len(first) == 6 and len(second) == 18
    dl, dr = dist3(src, left_ear), dist3(src, right_ear)
    t0 = min(dl, dr) / C_SOUND
    taps = [((dl / C_SOUND - t0), (dr / C_SOUND - t0)) + direct_gains(p)]
    energies = [0.0, 0.0]
    raw = []
    for group, imgs in ((0, first), (1, second)):
        for (pos, order, sigma) in imgs:
            il, ir = dist3(pos, left_ear), dist3(pos, right_ear)
            amp = (min(dl, dr) / ((il + ir) / 2.0)) * WALL ** order
            # azimuth from the lateral offset of the image seen by the listener
            dx = pos[0] - room['w'] / 2.0
            dy = pos[1] - lis_y
            az = math.atan2(dx, abs(dy) + 1e-9)
            th = (az + math.pi / 2.0) / 2.0
            gl, gr = math.cos(th), math.sin(th)
            g = (amp * gl, amp * gr, amp * gl * REF_WIDTH * sigma, -amp * gr * REF_WIDTH * sigma)
            raw.append((group, il / C_SOUND - t0, ir / C_SOUND - t0, g))
            energies[group] += sum(v * v for v in g) / 2.0
    total = energies[0] + energies[1]
    norm = 1.0 / math.sqrt(total)
    e1, e2 = energies[0] / total, energies[1] / total
    tmax = max(max(ta, tb) for (_, ta, tb, _) in raw)
    tscale = min(1.0, MAX_TIME / tmax)
    for (group, ta, tb, g) in raw:
        taps.append((ta * tscale, tb * tscale) + tuple(v * norm for v in g))
    curve = []
    for k in range(129):
        f = k / 128.0
        a2 = (-e1 + math.sqrt(e1 * e1 + 4.0 * e2 * f * f)) / (2.0 * e2)
        curve.append(min(ONE, q27(math.sqrt(a2))))
    curve[128] = ONE
    mean1 = sum((ta + tb) / 2.0 for (grp, ta, tb, _) in raw if grp == 0) / 6.0 * tscale
    offset = min(-30 * STEP, max(-40 * STEP, logu(max(mean1, 1e-4))))
    rec = [1, 6, 18]
    for (ta, tb, g0, g1, g2, g3) in taps:
        rec += [q27(min(ta, MAX_TIME)), q27(min(tb, MAX_TIME)), q27(g0), q27(g1), q27(g2), q27(g3)]
    rec += curve
    rec.append(offset)
    rec.append(q27(DIST_CORR[dist]))
    assert len(rec) == NREC
    return rec


refpars = [[[record(m, pn, ds) for ds in range(5)] for pn in range(17)] for m in range(3)]

# ---------------------------------------------------------------- labels


def mix_text(i):
    p = 100.0 * m_energy(i)
    if p < 0.195:
        return "%.2f%%" % p
    if p < 19.95:
        return "%.1f%%" % p
    if p < 80.5:
        return "%.0f%%" % p
    if p < 99.85:
        return "%.1f%%" % p
    return "%.2f%%" % p


def decay_text(i):
    # Rounded down, so a shown time is never longer than the network's.
    v = decay_time(i)
    if v < 0.455:
        return "%.3f s" % (math.floor(v / 0.005 + 1e-9) * 0.005)
    if v < 2.5:
        return "%.2f s" % (math.floor(v / 0.01 + 1e-9) * 0.01)
    return "%.2f s" % (math.floor(v / 0.05 + 1e-9) * 0.05)


def ratio_pct(i):
    return 100.0 * brightness(i)


def ratio_text(i):
    return "%.1f%%" % (math.floor(ratio_pct(i) * 2.0 + 0.5) / 2.0)


def locut_text(i):
    if i == 0:
        return "Disabled"
    f = locut_freq(i)
    if f < 38.5:
        return "%.1f Hz" % (math.floor(f * 2.0 + 0.5) / 2.0)
    for lim, st in ((80.0, 1), (200.0, 2), (400.0, 5), (1e9, 10)):
        if f < lim:
            return "%d Hz" % (int(math.floor(f / st + 0.5)) * st)


PAN_TEXTS = ["-100% (L)", "-87.5% (L)", "-75.0% (L)", "-62.5% (L)", "-50.0% (L)", "-37.5% (L)",
             "-25.0% (L)", "-12.5% (L)", "0% (Center)", "+12.5% (R)", "+25.0% (R)", "+37.5% (R)",
             "+50.0% (R)", "+62.5% (R)", "+75.0% (R)", "+87.5% (R)", "+100% (R)"]
DIST_TEXTS = ["0% (Front)", "25% (Back)", "50% (Back)", "75% (Back)", "100% (Back)"]
MODEL_TEXTS = ["Small", "Medium", "Large"]

labels = {
    'rev_mix_label': [(mix_text(i), 100.0 * m_energy(i)) for i in range(128)],
    'rev_model_label': [(MODEL_TEXTS[i], float(i)) for i in range(3)],
    'rev_pan_label': [(PAN_TEXTS[i], -100.0 + 12.5 * i) for i in range(17)],
    'rev_dist_label': [(DIST_TEXTS[i], 25.0 * i) for i in range(5)],
    # The value behind a decay text is the time it shows, so that a shown
    # time typed back selects its own step.
    'rev_t60_label': [(decay_text(i), float(decay_text(i).split()[0])) for i in range(128)],
    'rev_t60ratio_label': [(ratio_text(i), ratio_pct(i)) for i in range(128)],
    'rev_bypass_label': [(locut_text(i), 0.0 if i == 0 else locut_freq(i)) for i in range(128)],
}

# ---------------------------------------------------------------- output


def ints(vals, per=12, indent="\t"):
    out = []
    for i in range(0, len(vals), per):
        out.append(indent + ", ".join(str(v) for v in vals[i:i + per]) + ",")
    return "\n".join(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    o = []
    o.append("// Generated by gen_rev_tables.py: do not edit by hand.")
    o.append('#include "rev/rev_tables.h"\n')
    for name, vals in (("rev_mix_amp", mix_amp), ("rev_amp_compl", amp_compl),
                       ("rev_t60_tlog", t60_tlog), ("rev_t60ratio_tlog", t60ratio_tlog),
                       ("rev_amp", amp), ("rev_dif_norm", dif_norm)):
        o.append("const int32_t %s[%d] = {\n%s\n};\n" % (name, len(vals), ints(vals)))
    o.append("const int32_t rev_lpf[REV_NRATES][128] = {")
    for row in lpf:
        o.append("\t{\n%s\n\t}," % ints(row, indent="\t\t"))
    o.append("};\n")
    o.append("const int32_t rev_bypasspars[128][REV_NRATES][2] = {")
    for row in bypasspars:
        o.append("\t{" + ", ".join("{%d, %d}" % pr for pr in row) + "},")
    o.append("};\n")
    o.append("const int32_t rev_delaypars[3][2][16][16] = {")
    for m in delaypars:
        o.append("\t{")
        for h in m:
            o.append("\t\t{")
            for line in h:
                o.append("\t\t\t{" + ", ".join(str(v) for v in line) + "},")
            o.append("\t\t},")
        o.append("\t},")
    o.append("};\n")
    o.append("const int32_t rev_refpars[3][17][5][REV_RECLEN] = {")
    for m in refpars:
        o.append("\t{")
        for pn in m:
            o.append("\t\t{")
            for rec in pn:
                o.append("\t\t\t{\n%s\n\t\t\t}," % ints(rec, per=10, indent="\t\t\t\t"))
            o.append("\t\t},")
        o.append("\t},")
    o.append("};\n")
    for name, rows in labels.items():
        o.append("const struct rev_label %s[%d] = {" % (name, len(rows)))
        for text, val in rows:
            o.append('\t{"%s", %.9g},' % (text, val))
        o.append("};\n")
    with open(os.path.join(here, "rev_tables.cpp"), "w") as f:
        f.write("\n".join(o))


if __name__ == "__main__":
    main()
