#pragma once
// The external connection of one instance: its treated MIDI and its user's
// announcements go out as records through the relay client, and what the
// others send comes back into the instance's block processing and users list.
//
// A record is [u8 type][u8 length n][n bytes]: type 0 one MIDI message, type 1
// an announcement text. The frame's type is the sender's output identifier.
// Identifiers and names only filter what an instance listens to: anyone who
// reaches the relay can write any of them, so nothing here trusts them as
// proof of who sent a frame.
//
// Locks: the processor's `mtx_L_bytes` guards its outgoing bytes and also the
// editor-side engine's `EC` and `sender` pointers, which change only under it;
// the sender thread waits on its condition variable under that same mutex, so
// a wake-up made under it is never lost. `mtx_users` guards the users and the
// sources heard (`EC_heard`); a source's slot changes hands only under it, with
// the marks that end its notes queued meanwhile, so `mtx_EC_in` is taken inside
// it, never the other way round. The audio thread only tries `mtx_EC_in`.

#include <condition_variable>
#include <cstddef>
#include <string>

#include "net/ec_records.h"

class Instance;
class Tuning;

class EC_Sender {
public:
    explicit EC_Sender(Tuning* t) : tuning(t) {}
    Tuning* tuning = nullptr;
    std::condition_variable cv;
    // The sender thread's loop: sends the outgoing bytes each time it is
    // woken, until the engine's EC_run goes false.
    void Loop_EC_Sender();
};

// Receiving callback of the client, on its reader thread; `user` is the
// Instance, as the connection hands it over. Returns the number of records
// taken, of the peers' (the relay's own word counts none). A caller that
// holds the instance calls the typed form, which a pointer to the plug-in's
// processor also chooses (never pass that one as a bare void*: the instance
// is not at its address).
long EC_Reception(void* user, int id, void* data, size_t length);
long EC_Reception(Instance* instance, int id, void* data, size_t length);
// The client's word on its link, on its reader thread (`user` as above):
// when the link goes, every note heard over it ends; the state is kept for
// the editor (EC_retry_ms) and printed.
void EC_Link(void* user, int up, int retry_ms);
void EC_Link(Instance* instance, int up, int retry_ms);

// Marks, in the audio-side engine's received messages, that the notes of a
// source's slot (or of all, EC_all_sources) end; what still waits from it goes.
void EC_end_notes(Tuning& t1, int slot);

// Opening and closing without widgets, for the apply method and for the
// instance going. EC_open returns true when a connection is there afterwards:
// open, or, with `keep_trying`, one that could not open now and is tried again
// as a lost link is (EC_Link tells how it goes). Without it, or when the
// server's name does not resolve, a failed opening switches the connection off.
bool EC_open(Tuning& t, bool keep_trying = false);
void EC_close(Tuning& t);

// The announcement text of an engine ("name, temperament T, id_in:all, ...").
std::string EC_name_text(const Tuning& t);

// The manager's share, once per tick: shows a change of the link's state in
// the users text, and on every 40th tick while the connection is switched
// on announces the user and ages the users list.
void EC_manager_tick(Tuning& t, int tick);
// Rebuilds the users text from the list and ages the list: every age grows by
// one and the entries above 1 leave, so a user not heard for two periods goes.
// Sources age alike, with one period more: one not heard for three periods
// has left, and its notes end. A source whose connection the relay says has
// closed ends at once (EC_Reception).
void EC_age_users(Tuning& t);

// Installs the connection's hooks in the engine and the processor (once).
void Install_external_connection();
