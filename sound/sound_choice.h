#pragma once
// What the external synthesizer's selection (`Midi`) and the built-in
// synthesizer's sound editor (`EdSyn`) share: a sound chosen from a sound
// table by bank, category and name, or by its bank-select and program
// numbers, and sent as MIDI messages on all sixteen channels into a list that
// the block processing drains.
//
// Everything here runs on the message thread, except the message list: its
// mutex is taken with a blocking lock here and with try-lock by the audio thread.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "sound/sound_tables.h"

class Com;

// A row of a sound table with owned strings.
struct Instrument_row {
    std::string bank;
    std::string group;
    int number = 0;
    std::string name;
    int MSB = 0;
    int LSB = 0;
    int PC = 1;
    std::string category;
};

// Copies the `n` rows of a constant table into `L`, replacing what it held.
void Read_instruments_list(const Sound_row* rows, int n, std::vector<Instrument_row>& L);

class Sound_choice {
public:
    Sound_choice(const Sound_choice&) = delete;
    Sound_choice& operator=(const Sound_choice&) = delete;
    virtual ~Sound_choice() = default;

    // Set while an editor exists, else null; the widgets are reached only then.
    Com* p_com = nullptr;

    // Raw MIDI messages (one per entry) waiting for the block processing.
    std::vector<std::vector<unsigned char>> L_midi_messages;
    std::mutex mtx_L_midi_messages;
    // Where kept (keep_sound): the sound the synthesizer holds once it has
    // played everything queued, as one message per channel and kind (bank
    // select, program, each controller), in the order first sent, so that a
    // synthesizer started anew can take it whole. Under mtx_L_midi_messages.
    std::vector<std::vector<unsigned char>> L_sound_now;

    // The cascade's lists, each "--" until the first selection, and the chosen
    // index into each.
    std::vector<std::string> L_bank { "--" };
    int choix_bank = 0;
    std::vector<std::string> L_category { "--" };
    int choix_category = 0;
    std::vector<std::string> L_names { "--" };
    int choix_name = 0;
    // Bank select and program number (from 1) of the chosen sound.
    int choix_MSB = 0;
    int choix_LSB = 0;
    int choix_PC;
    // Controller values sent with every sound and by their own apply methods.
    int choix_volume;
    int choix_reverb = 100;
    int choix_chorus = 127;
    int choix_sature = 0;

    // Senders. Data bytes are kept within 0..127 and channels within 0..15,
    // so every message is well-formed MIDI.
    void Control_Change(int ch, int cc, int value);
    void Program_Change(int ch, int number);
    // Channels 0 to 15 in turn: controller 0 with MSB, controller 32 with LSB,
    // program change PC - 1 (48 messages, queued together).
    void BankSelect_and_Program_Change(int MSB, int LSB, int PC);

    // The rows the selection works on; null when there is no table.
    virtual const std::vector<Instrument_row>* Choix_synthe() const = 0;

    // List builders, over the table in row order; each value enters its list
    // once, where it first appears. With no table the lists become empty.
    void Selection_instrument_to_Lbank();
    void Selection_instrument_bank_to_Lcategory(const std::string& bank);
    void Selection_instrument_category_to_Lnames(const std::string& bank, const std::string& category);
    void Selection_instrument_bcn_to_Listes(const std::string& bank, const std::string& category,
                                            const std::string& name);
    // Look-ups: 1 when found, else 0 with nothing changed. The first matching
    // row wins. By numbers, the three lists are rebuilt for the row found and
    // the row's positions in them given.
    int Selection_instrument_bcn_to_MSB_LSB_PC(const std::string& bank, const std::string& category,
                                               const std::string& name, int& MSB, int& LSB, int& PC) const;
    int Selection_instrument_MSB_LSB_PC_to_bcn(int MSB, int LSB, int PC, int& i_bank, int& i_category,
                                               int& i_name);
    // The same positions, the lists left as they are.
    int Positions_of_numbers(int MSB, int LSB, int PC, int& i_bank, int& i_category, int& i_name) const;

    // The cascade below the synthesizer. Each step stops, sending nothing,
    // unless the bank, category and name indexes each lie inside their list.
    // Bank: rebuild the categories, refresh their widget, go on to the category.
    void af_choix_bank();
    // Category: rebuild the names, refresh their widget, go on to the name.
    void af_choix_category();
    // Name: take the sound's numbers (refreshing their widgets when they
    // change) and send it. Numbers typed for a row of that very name are kept,
    // so that a name listed twice sends the row that was typed.
    void af_choix_name();
    // Typed numbers: select the first row that has them and apply it from the
    // bank down; numbers of no row change nothing and send nothing.
    virtual void af_choix_PC();
    // A host change of the program parameter (message thread): a new number
    // is stored and applied, and its slider refreshed while an editor exists.
    void Set_PC_from_host(int PC);

    // The lists for the stored bank and category indexes, as far as they lie
    // inside them (a list below an index outside its own is left empty); the
    // indexes themselves are not touched.
    void Lists_for_stored_indexes();

    // One controller with its stored value on each of the 16 channels.
    void af_volume();  // 7
    void af_reverb();  // 91
    void af_chorus();  // 93
    void af_sature();  // 92

protected:
    Sound_choice(const char* binding_prefix, int PC, int volume);

    // Whether the three indexes each lie inside their list.
    bool Chosen_in_lists() const;
    // Refreshes the widget of this engine's member `member` (binding =
    // prefix + member) while an editor exists.
    void Refresh(const char* member);
    void Enable(const char* member, bool on);

    // The chosen sound's numbers changed: refresh the widgets that show them.
    virtual void Numbers_changed() = 0;
    // Queues the chosen sound: bank select and program change on each
    // channel, then on each channel the controllers of Add_controllers.
    void Send_sound();
    // The controllers sent with a sound on channel `ch`: volume, reverb,
    // chorus, saturation.
    virtual void Add_controllers(std::vector<std::vector<unsigned char>>& batch, int ch) const;
    // What choosing a sound does besides sending it.
    virtual void Sound_sent() {}
    void Controller_on_all_channels(int cc, int value);
    // Appends the messages to the list under its mutex (one lock for all of
    // them, so a block takes them together), unless nothing ever plays the
    // list; keeps the list within `queue_cap` messages (0: no cap), dropping
    // the oldest. Empties `batch`.
    void Queue(std::vector<std::vector<unsigned char>>& batch);
    virtual bool Queue_played() const { return true; }
    size_t queue_cap = 0;
    // Whether L_sound_now follows what is queued.
    bool keep_sound = false;
    // L_sound_now := the sound of the stored numbers (bank select, program
    // and controllers on every channel), as if it had been sent.
    void Keep_stored_sound();

    // The sixteen-channel messages, into a batch.
    static void Add_control_change(std::vector<std::vector<unsigned char>>& batch, int ch, int cc, int value);
    static void Add_bank_select_and_program_change(std::vector<std::vector<unsigned char>>& batch, int MSB,
                                                   int LSB, int PC);

private:
    const char* prefix;
    // One message into L_sound_now, over the one of its channel and kind.
    void Keep(const std::vector<unsigned char>& m);
};
