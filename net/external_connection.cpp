// The external connection: opening and closing, the sender thread, the
// receiving callback, the announcement and the users list.

#include "net/external_connection.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <thread>
#include <vector>

#include "net/qvnet.h"
#include "instance/instance.h"
#include "tuning/print.h"
#include "tuning/tuning.h"
#include "tuning/tuning_links.h"

namespace {

void Refresh(Tuning& t, const char* binding)
{
    if (t.p_com != nullptr && tuning_links.refresh_widget)
        tuning_links.refresh_widget(t, binding);
}

void Enable_ids(Tuning& t, bool on)
{
    if (t.p_com == nullptr || !tuning_links.enable_widget)
        return;
    tuning_links.enable_widget(t, "Tuning_id_input", on);
    tuning_links.enable_widget(t, "Tuning_id_output", on);
}

// Called by the block processing under mtx_L_bytes, which keeps the sender alive.
void Wake(EC_Sender* s) { s->cv.notify_one(); }

void Apply(Tuning& t)
{
    if (t.opt_external_connect == 1) {
        const bool open = EC_open(t);
        if (!open)
            Refresh(t, "Tuning_opt_external_connect");
        Enable_ids(t, open);
    } else {
        Enable_ids(t, false);
        EC_close(t);
    }
}

// A restored switch that is on: a server that cannot be reached now is tried
// again as when a link is lost, and the switch stays as the project saved it.
void Resume(Tuning& t)
{
    const bool open = EC_open(t, true);
    if (!open)
        Refresh(t, "Tuning_opt_external_connect");
    Enable_ids(t, open);
}

void Send_name(Tuning& t)
{
    const std::string text = EC_name_text(t);
    Instance* p = t.p_processor;
    if (p == nullptr)
        return;
    std::lock_guard<std::mutex> lock(p->mtx_L_bytes);
    // Only the sender empties the buffer: without one it would only grow.
    // Bytes that fill a frame already mean the sender is behind; the next
    // period announces again.
    if (t.EC == nullptr || t.sender == nullptr || p->L_bytes.size() + 2 + text.size() > qvnet_max_payload)
        return;
    p->L_bytes.push_back(EC_record_name);
    p->L_bytes.push_back(static_cast<unsigned char>(text.size()));
    p->L_bytes.insert(p->L_bytes.end(), text.begin(), text.end());
    if (t.sender != nullptr)
        t.sender->cv.notify_one();
}

// Received messages waiting, marks left out. The caller holds mtx_EC_in.
size_t Count_messages(const Tuning& t1)
{
    size_t n = 0;
    for (const auto& m : t1.EC_in)
        n += m.empty() ? 0 : 1;
    return n;
}

// The users window's text: while the link is down, how it comes back, then
// the names heard. The caller holds mtx_users.
void Users_text(Tuning& t)
{
    t.s_EC.clear();
    if (const int retry = t.EC_retry_ms.load(); retry > 0 && t.EC != nullptr)
        t.s_EC = "link lost: reconnecting to " + t.name_server_IP + " (next try within " + std::to_string((retry + 999) / 1000)
               + " s)\n";
    for (const auto& u : t.L_users) {
        t.s_EC += u.first;
        t.s_EC += '\n';
    }
}

std::string Shown_id(int id, bool input)
{
    if (id == EC_id_none)
        return "none";
    if (input && id == EC_id_all)
        return "all";
    return std::to_string(id + 1);
}

// The peers' notes end and none of them counts as heard: what a link said
// does not outlive it.
void Forget_peers(Tuning& notes, Tuning& t)
{
    std::lock_guard<std::mutex> lock(t.mtx_users);
    t.EC_heard.Clear();
    EC_end_notes(notes, EC_all_sources);
}

// The relay's own word: where the frames that follow come from, and which
// connection has closed; that one's notes end now, whoever shares its output
// identifier.
void Relay_said(Tuning& te, Tuning& t1, const unsigned char* bytes, size_t length)
{
    std::lock_guard<std::mutex> lock(te.mtx_users);
    EC_walk_relay_frame(
        bytes, length, [&](std::uint64_t from) { te.EC_heard.from = from; },
        [&](std::uint64_t gone) {
            if (const int slot = te.EC_heard.Release(gone); slot >= 0)
                EC_end_notes(t1, slot);
        });
}

} // namespace

std::string EC_name_text(const Tuning& t)
{
    std::string temperament;
    if (t.temperament >= 0 && static_cast<size_t>(t.temperament) < t.L_temperament_names.size())
        temperament = t.L_temperament_names[static_cast<size_t>(t.temperament)];
    const std::string text = juce::SystemStats::getLogonName().toStdString() + ", temperament " + temperament
        + ", id_in:" + Shown_id(t.id_input, true) + ", id_out:" + Shown_id(t.id_output, false)
        + ", system=" + juce::SystemStats::getOperatingSystemName().toStdString();
    // A longer text would not fit its one-byte length; the end goes, not the stream.
    return EC_clean_text(reinterpret_cast<const unsigned char*>(text.data()), text.size(), EC_max_record_data);
}

bool EC_open(Tuning& t, bool keep_trying)
{
    Print_out() << "Tuning.  we will try to connect EC, tuning=" << static_cast<const void*>(&t) << '\n';
    if (t.EC != nullptr) {
        Print_out() << " but connection already exists? Close it before." << '\n';
        return true;
    }
    Instance* p = t.p_processor;
    t.EC_retry_ms = 0;
    // Nothing heard on an earlier connection plays on this one, and what it
    // started ends; done before the reader starts, which may hear at once.
    if (p != nullptr && p->tuning1 != nullptr)
        Forget_peers(*p->tuning1, t);
    qvnet* client = p != nullptr ? qvnet_init_reconnecting(EC_Reception, EC_Link, p, t.name_server_IP.c_str(),
                                                           qvnet_relay_service, keep_trying)
                                 : nullptr;
    const bool up = client != nullptr && qvnet_is_open(client) == 1;
    Print_out() << (up ? "EC connected." : "EC not connected, error.") << '\n';
    // What the block kept for a connection to come is not sent on a later one.
    if (!up && p != nullptr)
        p->EC_out_stale = true;
    if (client == nullptr) {
        t.opt_external_connect = 0;
        return false;
    }
    auto* sender = new EC_Sender(&t);
    {
        std::lock_guard<std::mutex> lock(p->mtx_L_bytes);
        // What waited from an earlier connection is not this one's to send.
        p->L_bytes.clear();
        t.EC = client;
        t.sender = sender;
        // Set before the thread starts: a close that comes first must find it.
        t.EC_run = true;
    }
    t.th_EC_sender = new std::thread(&Tuning::Start_Loop_Sender, &t);
    return true;
}

void EC_close(Tuning& t)
{
    Instance* p = t.p_processor;
    if (t.EC != nullptr)
        qvnet_interrupt(t.EC);  // a send that waits for room gives up now
    if (t.th_EC_sender != nullptr) {
        {
            // Under the lock the sender checks its condition with.
            std::unique_lock<std::mutex> lock;
            if (p != nullptr)
                lock = std::unique_lock<std::mutex>(p->mtx_L_bytes);
            t.EC_run = false;
        }
        if (t.sender != nullptr)
            t.sender->cv.notify_one();
        t.th_EC_sender->join();
        delete t.th_EC_sender;
        t.th_EC_sender = nullptr;
    }
    t.EC_run = false;
    EC_Sender* sender = nullptr;
    qvnet* client = nullptr;
    {
        std::unique_lock<std::mutex> lock;
        if (p != nullptr)
            lock = std::unique_lock<std::mutex>(p->mtx_L_bytes);
        sender = t.sender;
        client = t.EC;
        t.sender = nullptr;
        t.EC = nullptr;
    }
    delete sender;
    // Joins the reader, so nothing writes into the engines after this.
    qvnet_done(client);
    if (t.EC_retry_ms.exchange(0) != 0)
        t.EC_link_changed = true;
}

void Tuning::Start_Loop_Sender()
{
    if (sender != nullptr)
        sender->Loop_EC_Sender();
}

void EC_Sender::Loop_EC_Sender()
{
    Instance* p = tuning->p_processor;
    if (p == nullptr)
        return;
    std::vector<unsigned char> bytes;
    std::unique_lock<std::mutex> lock(p->mtx_L_bytes);
    // Both buffers keep the room the block's appends need, swapped in turn.
    bytes.reserve(p->L_bytes.capacity());
    while (tuning->EC_run) {
        cv.wait(lock, [&] { return !tuning->EC_run || !p->L_bytes.empty(); });
        if (!tuning->EC_run)
            break;
        // The block appends into the emptied buffer, which keeps its room.
        bytes.swap(p->L_bytes);
        qvnet* client = tuning->EC;
        const int id = tuning->id_output;
        lock.unlock();
        EC_for_each_frame(bytes.data(), bytes.size(), qvnet_max_payload,
                          [&](const unsigned char* b, size_t n) { return qvnet_send(client, id, b, n) == 1; });
        bytes.clear();
        lock.lock();
    }
    p->L_bytes.clear();
}

long EC_Reception(void* user, int id, void* data, size_t length)
{
    return EC_Reception(static_cast<Instance*>(user), id, data, length);
}

long EC_Reception(Instance* p, int id, void* data, size_t length)
{
    if (p == nullptr || p->tuning == nullptr || p->tuning1 == nullptr)
        return 0;
    Tuning& te = *p->tuning;
    Tuning& t1 = *p->tuning1;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (id == static_cast<int>(qvnet_relay_type)) {
        Relay_said(te, t1, bytes, length);
        return 0;
    }
    long taken = 0;
    bool heard = false;
    // A frame's messages reach the block together: a note's bend never
    // plays a block before its note-on.
    std::vector<std::vector<unsigned char>> midi;
    EC_walk_frame(
        te.id_input, te.id_output, id, bytes, length,
        [&](const unsigned char* d, size_t n) { midi.emplace_back(d, d + n); },
        [&](std::string name) {
            heard = true;
            {
                std::lock_guard<std::mutex> lock(te.mtx_users);
                auto it = std::find_if(te.L_users.begin(), te.L_users.end(),
                                       [&](const auto& u) { return u.first == name; });
                if (it != te.L_users.end())
                    it->second = 0;
                else if (te.L_users.size() < EC_max_users)
                    te.L_users.emplace_back(std::move(name), 0);
                else
                    return;
            }
            te.users_changed = true;
            ++taken;
        });
    if (!heard && midi.empty())
        return taken;
    std::lock_guard<std::mutex> users(te.mtx_users);
    EC_origin origin;
    origin.id = static_cast<unsigned char>(EC_source_of(id));
    int ended = -1;
    origin.slot = static_cast<unsigned char>(te.EC_heard.Slot(origin.id, ended));
    // A slot taken from a source heard longer ago: that one's notes end first.
    if (ended >= 0)
        EC_end_notes(t1, ended);
    if (!midi.empty()) {
        std::lock_guard<std::mutex> lock(t1.mtx_EC_in);
        size_t waiting = Count_messages(t1);
        t1.EC_in_source.resize(t1.EC_in.size());
        for (auto& m : midi) {
            if (waiting++ >= EC_max_in)
                break;
            t1.EC_in.push_back(std::move(m));
            t1.EC_in_source.push_back(origin);
            ++taken;
        }
    }
    return taken;
}

void EC_end_notes(Tuning& t1, int slot)
{
    std::lock_guard<std::mutex> lock(t1.mtx_EC_in);
    auto& in = t1.EC_in;
    auto& from = t1.EC_in_source;
    from.resize(in.size());
    // What still waits from it would start notes after their end: it goes,
    // marks included, so that at most one mark per slot waits.
    size_t w = 0;
    for (size_t r = 0; r < in.size(); ++r) {
        if (slot == EC_all_sources || from[r].slot == slot)
            continue;
        if (w != r) {
            in[w].swap(in[r]);
            from[w] = from[r];
        }
        ++w;
    }
    in.resize(w);
    from.resize(w);
    in.emplace_back();
    EC_origin mark;
    mark.slot = static_cast<unsigned char>(slot);
    from.push_back(mark);
}

void EC_Link(void* user, int up, int retry_ms)
{
    EC_Link(static_cast<Instance*>(user), up, retry_ms);
}

void EC_Link(Instance* p, int up, int retry_ms)
{
    if (p == nullptr || p->tuning == nullptr || p->tuning1 == nullptr)
        return;
    Tuning& te = *p->tuning;
    if (up != 0) {
        te.EC_retry_ms = 0;
        Print_out() << "EC reconnected." << '\n';
    } else {
        if (te.EC_retry_ms.exchange(std::max(retry_ms, 1)) == 0) {
            // Whatever it was still to say of its notes is lost with it.
            Forget_peers(*p->tuning1, te);
        }
        Print_out() << "EC link lost, reconnecting in " << (retry_ms + 999) / 1000 << " s." << '\n';
    }
    te.EC_link_changed = true;
}

void EC_age_users(Tuning& t)
{
    {
        std::lock_guard<std::mutex> lock(t.mtx_users);
        Users_text(t);
        for (auto& u : t.L_users)
            u.second += 1;
        t.L_users.erase(std::remove_if(t.L_users.begin(), t.L_users.end(), [](const auto& u) { return u.second > 1; }),
                        t.L_users.end());
        // A source not heard for three periods has left: its notes end.
        Tuning* notes = t.p_processor != nullptr ? t.p_processor->tuning1 : nullptr;
        t.EC_heard.Age([&](int slot) {
            if (notes != nullptr)
                EC_end_notes(*notes, slot);
        });
    }
    Refresh(t, "Tuning_s_EC");
    t.users_changed = false;
}

void EC_manager_tick(Tuning& t, int tick)
{
    if (t.EC_link_changed.exchange(false)) {
        {
            std::lock_guard<std::mutex> lock(t.mtx_users);
            Users_text(t);
        }
        Refresh(t, "Tuning_s_EC");
    }
    if (t.opt_external_connect != 1 || tick <= 0 || tick % 40 != 0)
        return;
    t.EC_send_name();
    EC_age_users(t);
}

void Install_external_connection()
{
    static std::once_flag once;
    std::call_once(once, [] {
        tuning_links.ec_apply = Apply;
        tuning_links.ec_resume = Resume;
        tuning_links.ec_close = EC_close;
        tuning_links.ec_send_name = Send_name;
        Instance::wake_sender = Wake;
    });
}
