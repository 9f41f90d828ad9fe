/*
 * Builds the sound tables, turns a chosen sound into MIDI messages and runs the selection cascade
 * shared by the built-in and external synthesizers. Bank, category and name lists are built in
 * table order from the table that Choix_synthe returns. A change of bank flows down to category,
 * then to name, then to the numbers and Send_sound; a typed program number is first mapped back to
 * indexes and then runs down the same path. Messages are clamped to data bytes and channels 0..15,
 * then queued under mtx_L_midi_messages for another thread to take. The latest program and
 * controller values can be recorded in L_sound_now. Widgets are refreshed and enabled through
 * sound_links callbacks, named by the prefix plus the member.
 */
#include "sound/sound_choice.h"

#include <algorithm>
#include <string>

#include "sound/sound_links.h"

void Read_instruments_list(const Sound_row* rows, int n, std::vector<Instrument_row>& L)
{
    L.clear();
    // A negative count reserves nothing, and the loop does not run.
    L.reserve(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        const Sound_row& r = rows[i];
        L.push_back({ r.bank, r.group, r.number, r.name, r.MSB, r.LSB, r.PC, r.category });
    }
}

namespace {

// Example: 200 becomes 127 and -5 becomes 0.
unsigned char data_byte(int v) { return static_cast<unsigned char>(std::clamp(v, 0, 127)); }
unsigned char channel(int ch) { return static_cast<unsigned char>(std::clamp(ch, 0, 15)); }

// The position of `s` in `L`, appending it when it is not there yet.
void add_once(std::vector<std::string>& L, const std::string& s)
{
    if (std::find(L.begin(), L.end(), s) == L.end())
        L.push_back(s);
}

int index_of(const std::vector<std::string>& L, const std::string& s)
{
    return static_cast<int>(std::find(L.begin(), L.end(), s) - L.begin());
}

bool inside(int i, const std::vector<std::string>& L) { return i >= 0 && i < static_cast<int>(L.size()); }

const Instrument_row* first_row_with(const std::vector<Instrument_row>* rows, int MSB, int LSB, int PC)
{
    if (rows == nullptr)
        return nullptr;
    for (const Instrument_row& r : *rows)
        if (r.MSB == MSB && r.LSB == LSB && r.PC == PC)
            return &r;
    return nullptr;
}

} // namespace

Sound_choice::Sound_choice(const char* binding_prefix, int PC, int volume)
    : choix_PC(PC), choix_volume(volume), prefix(binding_prefix)
{
}

//------------------------------------------------------------------------------
// Messages

void Sound_choice::Add_control_change(std::vector<std::vector<unsigned char>>& batch, int ch, int cc, int value)
{
    batch.push_back({ static_cast<unsigned char>(0xB0 + channel(ch)), data_byte(cc), data_byte(value) });
}

void Sound_choice::Add_bank_select_and_program_change(std::vector<std::vector<unsigned char>>& batch, int MSB,
                                                      int LSB, int PC)
{
    for (int ch = 0; ch < 16; ++ch) {
        Add_control_change(batch, ch, 0, MSB);
        Add_control_change(batch, ch, 32, LSB);
        // Table programs count 1..128, while the byte counts 0..127: PC 1 sends 0, and PC 0 is
        // clamped to 0 as well.
        batch.push_back({ static_cast<unsigned char>(0xC0 + ch), data_byte(PC - 1) });
    }
}

void Sound_choice::Queue(std::vector<std::vector<unsigned char>>& batch)
{
    // Without a player the batch is dropped whole, and it is not recorded in L_sound_now either.
    if (!Queue_played()) {
        batch.clear();
        return;
    }
    std::lock_guard<std::mutex> lock(mtx_L_midi_messages);
    for (auto& m : batch) {
        // Recorded before the move below empties m.
        if (keep_sound)
            Keep(m);
        L_midi_messages.push_back(std::move(m));
    }
    batch.clear();
    // Oldest messages go first. Example: cap 1024 with 1100 queued erases the first 76; a cap of 0
    // keeps everything.
    if (queue_cap > 0 && L_midi_messages.size() > queue_cap)
        L_midi_messages.erase(L_midi_messages.begin(),
                              L_midi_messages.begin() + static_cast<long>(L_midi_messages.size() - queue_cap));
}

void Sound_choice::Keep(const std::vector<unsigned char>& m)
{
    // Program changes match on the status byte alone (one per channel); controllers also match on
    // the controller number. Anything else is not recorded.
    const bool program = m.size() == 2 && (m[0] & 0xF0) == 0xC0;
    const bool controller = m.size() == 3 && (m[0] & 0xF0) == 0xB0;
    if (!program && !controller)
        return;
    for (auto& k : L_sound_now)
        if (k.size() == m.size() && k[0] == m[0] && (program || k[1] == m[1])) {
            k = m;
            return;
        }
    L_sound_now.push_back(m);
}

void Sound_choice::Keep_stored_sound()
{
    std::vector<std::vector<unsigned char>> batch;
    // L_sound_now is replaced by the full stored sound without queuing anything; it shares the
    // queue's lock.
    Add_bank_select_and_program_change(batch, choix_MSB, choix_LSB, choix_PC);
    for (int ch = 0; ch < 16; ++ch)
        Add_controllers(batch, ch);
    std::lock_guard<std::mutex> lock(mtx_L_midi_messages);
    L_sound_now = std::move(batch);
}

void Sound_choice::Control_Change(int ch, int cc, int value)
{
    std::vector<std::vector<unsigned char>> batch;
    Add_control_change(batch, ch, cc, value);
    Queue(batch);
}

void Sound_choice::Program_Change(int ch, int number)
{
    std::vector<std::vector<unsigned char>> batch;
    // The number goes out as given, without the minus one that Add_bank_select_and_program_change
    // applies.
    batch.push_back({ static_cast<unsigned char>(0xC0 + channel(ch)), data_byte(number) });
    Queue(batch);
}

void Sound_choice::BankSelect_and_Program_Change(int MSB, int LSB, int PC)
{
    std::vector<std::vector<unsigned char>> batch;
    Add_bank_select_and_program_change(batch, MSB, LSB, PC);
    Queue(batch);
}

void Sound_choice::Add_controllers(std::vector<std::vector<unsigned char>>& batch, int ch) const
{
    Add_control_change(batch, ch, 7, choix_volume);
    Add_control_change(batch, ch, 91, choix_reverb);
    Add_control_change(batch, ch, 93, choix_chorus);
    Add_control_change(batch, ch, 92, choix_sature);
}

void Sound_choice::Send_sound()
{
    std::vector<std::vector<unsigned char>> batch;
    // 48 bank and program messages plus 16 channels of controllers: 112 with the four base
    // controllers, 160 with Midi's seven.
    batch.reserve(160);
    Add_bank_select_and_program_change(batch, choix_MSB, choix_LSB, choix_PC);
    for (int ch = 0; ch < 16; ++ch)
        Add_controllers(batch, ch);
    Queue(batch);
    // Called after queuing, even when Queue dropped the batch.
    Sound_sent();
}

void Sound_choice::Controller_on_all_channels(int cc, int value)
{
    std::vector<std::vector<unsigned char>> batch;
    batch.reserve(16);
    for (int ch = 0; ch < 16; ++ch)
        Add_control_change(batch, ch, cc, value);
    Queue(batch);
}

void Sound_choice::af_volume() { Controller_on_all_channels(7, choix_volume); }
void Sound_choice::af_reverb() { Controller_on_all_channels(91, choix_reverb); }
void Sound_choice::af_chorus() { Controller_on_all_channels(93, choix_chorus); }
void Sound_choice::af_sature() { Controller_on_all_channels(92, choix_sature); }

//------------------------------------------------------------------------------
// Lists and look-ups

void Sound_choice::Selection_instrument_to_Lbank()
{
    // Banks appear in table order of first appearance, each listed once.
    L_bank.clear();
    if (const auto* rows = Choix_synthe())
        for (const Instrument_row& r : *rows)
            add_once(L_bank, r.bank);
}

void Sound_choice::Selection_instrument_bank_to_Lcategory(const std::string& bank)
{
    L_category.clear();
    if (const auto* rows = Choix_synthe())
        for (const Instrument_row& r : *rows)
            if (r.bank == bank)
                add_once(L_category, r.category);
}

void Sound_choice::Selection_instrument_category_to_Lnames(const std::string& bank, const std::string& category)
{
    L_names.clear();
    if (const auto* rows = Choix_synthe())
        for (const Instrument_row& r : *rows)
            if (r.bank == bank && r.category == category)
                add_once(L_names, r.name);
}

void Sound_choice::Selection_instrument_bcn_to_Listes(const std::string& bank, const std::string& category,
                                                      const std::string&)
{
    // The name plays no part, since the names list depends only on bank and category.
    Selection_instrument_to_Lbank();
    Selection_instrument_bank_to_Lcategory(bank);
    Selection_instrument_category_to_Lnames(bank, category);
}

int Sound_choice::Selection_instrument_bcn_to_MSB_LSB_PC(const std::string& bank, const std::string& category,
                                                         const std::string& name, int& MSB, int& LSB,
                                                         int& PC) const
{
    // The first row matching all three strings wins.
    if (const auto* rows = Choix_synthe())
        for (const Instrument_row& r : *rows)
            if (r.bank == bank && r.category == category && r.name == name) {
                MSB = r.MSB;
                LSB = r.LSB;
                PC = r.PC;
                return 1;
            }
    return 0;
}

int Sound_choice::Selection_instrument_MSB_LSB_PC_to_bcn(int MSB, int LSB, int PC, int& i_bank, int& i_category,
                                                         int& i_name)
{
    // On success the member lists are rebuilt as a side effect, so the indexes returned refer to
    // them.
    const Instrument_row* r = first_row_with(Choix_synthe(), MSB, LSB, PC);
    if (r == nullptr)
        return 0;
    // The row's strings outlive the rebuilds: the table is not touched.
    Selection_instrument_bcn_to_Listes(r->bank, r->category, r->name);
    i_bank = index_of(L_bank, r->bank);
    i_category = index_of(L_category, r->category);
    i_name = index_of(L_names, r->name);
    return 1;
}

int Sound_choice::Positions_of_numbers(int MSB, int LSB, int PC, int& i_bank, int& i_category, int& i_name) const
{
    // Gives the same indexes as Selection_instrument_MSB_LSB_PC_to_bcn without touching the member
    // lists, so it can run in a const context such as a constructor.
    const std::vector<Instrument_row>* rows = Choix_synthe();
    const Instrument_row* r = first_row_with(rows, MSB, LSB, PC);
    if (r == nullptr)
        return 0;
    // The lists as Selection_instrument_bcn_to_Listes builds them for the row.
    std::vector<std::string> banks, categories, names;
    for (const Instrument_row& x : *rows) {
        add_once(banks, x.bank);
        if (x.bank == r->bank) {
            add_once(categories, x.category);
            if (x.category == r->category)
                add_once(names, x.name);
        }
    }
    i_bank = index_of(banks, r->bank);
    i_category = index_of(categories, r->category);
    i_name = index_of(names, r->name);
    return 1;
}

//------------------------------------------------------------------------------
// The cascade

bool Sound_choice::Chosen_in_lists() const
{
    // Each step of the cascade stops here unless all three stored indexes lie inside their current
    // lists.
    return inside(choix_bank, L_bank) && inside(choix_category, L_category) && inside(choix_name, L_names);
}

void Sound_choice::Lists_for_stored_indexes()
{
    // Each list is built only while its parent's index lies inside; otherwise it is cleared along
    // with everything below it.
    Selection_instrument_to_Lbank();
    if (inside(choix_bank, L_bank))
        Selection_instrument_bank_to_Lcategory(L_bank[static_cast<size_t>(choix_bank)]);
    else
        L_category.clear();
    if (inside(choix_bank, L_bank) && inside(choix_category, L_category))
        Selection_instrument_category_to_Lnames(L_bank[static_cast<size_t>(choix_bank)],
                                                L_category[static_cast<size_t>(choix_category)]);
    else
        L_names.clear();
}

void Sound_choice::Refresh(const char* member)
{
    // Example: prefix "Midi_" with "choix_PC" names "Midi_choix_PC". With no p_com, nothing
    // happens.
    if (p_com != nullptr && sound_links.refresh_widget)
        sound_links.refresh_widget(*p_com, (std::string(prefix) + member).c_str());
}

void Sound_choice::Enable(const char* member, bool on)
{
    if (p_com != nullptr && sound_links.enable_widget)
        sound_links.enable_widget(*p_com, (std::string(prefix) + member).c_str(), on);
}

void Sound_choice::af_choix_bank()
{
    if (!Chosen_in_lists())
        return;
    // A category index still inside the new list is kept; otherwise it falls to 0.
    Selection_instrument_bank_to_Lcategory(L_bank[choix_bank]);
    if (!inside(choix_category, L_category))
        choix_category = 0;
    Refresh("choix_category");
    af_choix_category();
}

void Sound_choice::af_choix_category()
{
    if (!Chosen_in_lists())
        return;
    Selection_instrument_category_to_Lnames(L_bank[choix_bank], L_category[choix_category]);
    if (!inside(choix_name, L_names))
        choix_name = 0;
    Refresh("choix_name");
    af_choix_name();
}

void Sound_choice::af_choix_name()
{
    if (!Chosen_in_lists())
        return;
    const std::string& bank = L_bank[choix_bank];
    const std::string& category = L_category[choix_category];
    const std::string& name = L_names[choix_name];

    // A name may be listed for two rows; the numbers typed for the second one
    // stay, or the first row would be sent in its place.
    const Instrument_row* typed = first_row_with(Choix_synthe(), choix_MSB, choix_LSB, choix_PC);
    // Typed numbers whose first row is the shown bank, category and name are kept. Otherwise the
    // numbers of the first row with those strings replace them.
    if (typed == nullptr || typed->bank != bank || typed->category != category || typed->name != name) {
        int MSB = 0, LSB = 0, PC = 0;
        if (Selection_instrument_bcn_to_MSB_LSB_PC(bank, category, name, MSB, LSB, PC) == 0)
            return;
        // Numbers_changed is called only when a number actually moves.
        if (MSB != choix_MSB || LSB != choix_LSB || PC != choix_PC) {
            choix_MSB = MSB;
            choix_LSB = LSB;
            choix_PC = PC;
            Numbers_changed();
        }
    }
    Send_sound();
}

void Sound_choice::Set_PC_from_host(int PC)
{
    // A host value equal to the stored one neither sends nor refreshes anything.
    if (PC == choix_PC)
        return;
    choix_PC = PC;
    // Virtual: the built-in synthesizer traces the numbers before this lookup runs.
    af_choix_PC();
    Refresh("choix_PC");
}

void Sound_choice::af_choix_PC()
{
    int b = 0, c = 0, n = 0;
    // Numbers of no row leave the indexes as they were and send nothing, though the new PC stays
    // stored.
    if (Selection_instrument_MSB_LSB_PC_to_bcn(choix_MSB, choix_LSB, choix_PC, b, c, n) == 0)
        return;
    choix_bank = b;
    choix_category = c;
    choix_name = n;
    // The rest of the cascade reaches af_choix_name, which finds the stored numbers' own row shown
    // and sends them unchanged.
    af_choix_bank();
}
