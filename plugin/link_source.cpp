#include "plugin/link_source.h"

#include <algorithm>
#include <utility>

#include "tuning/tuning.h"

Link_source::Link_source()
    : L_mode_ch_in(16), L_cc_Ln(16, std::vector<int>(primes.size())), L_cc_ch_in(16), L_cc_key_in(16),
      L_cc_lead(16), L_dx_ch_in(16)
{
    Reset();
}

// The values of a new audio-side engine's tables.
void Link_source::Reset()
{
    std::fill(L_mode_ch_in.begin(), L_mode_ch_in.end(), 0);
    for (std::vector<int>& v : L_cc_Ln)
        std::fill(v.begin(), v.end(), -64);
    std::fill(L_cc_ch_in.begin(), L_cc_ch_in.end(), -1);
    std::fill(L_cc_key_in.begin(), L_cc_key_in.end(), -1);
    std::fill(L_cc_lead.begin(), L_cc_lead.end(), 0);
    std::fill(L_dx_ch_in.begin(), L_dx_ch_in.end(), -10.0);
    ch_out_last = -1;
    force_breath = 0;
}

void Link_source::Swap(Tuning& t)
{
    L_mode_ch_in.swap(t.L_mode_ch_in);
    L_cc_Ln.swap(t.L_cc_Ln);
    L_cc_ch_in.swap(t.L_cc_ch_in);
    L_cc_key_in.swap(t.L_cc_key_in);
    L_cc_lead.swap(t.L_cc_lead);
    L_dx_ch_in.swap(t.L_dx_ch_in);
    std::swap(ch_out_last, t.ch_out_last);
    std::swap(force_breath, t.force_breath);
    t.source_owner = t.source_owner == this ? nullptr : this;
}
