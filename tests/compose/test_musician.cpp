// The musician's messages and routing, starting and stopping a composition,
// the routing grid and the outside editor.
#include <chrono>
#include <thread>

#include "common/scoped_env.h"
#include "compose/markov_window.h"
#include "compose_fixture.h"
#include "plots/graphics.h"
#include "plugin/processor_fixture.h"
#include "common/capture.h"

namespace fs = std::filesystem;

namespace {

// Builds an event from its type, graph (ig), channel, key (id_midi), volume and date; the raw
// bytes stay empty unless a case sets them.
Midi_event Event(int type, int ig, int ch, int key, int vol, double t = 0.0)
{
    Midi_event e;
    e.type = type;
    e.ig = ig;
    e.ch = ch;
    e.id_midi = key;
    e.vol = vol;
    e.t = t;
    return e;
}

std::string Hex_of(const std::vector<std::vector<unsigned char>>& ms) { return Hex(ms); }

// Each call of the start_text hook appends its text and a ";", so a Start then an end of play
// reads "Stop;Start;". Tests clear it before installing the hook.
std::string start_texts;
void Record_start_text(Markov&, const char* text)
{
    // Static, and locked for each append, because the hook is also called from the composer's and
    // musician's own threads in the Start_stop tests.
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    start_texts += std::string(text) + ";";
}

} // namespace

// Runs each event through Messages_of alone and compares the hex of every message it gives. For
// example, a note-on of type 1 on channel 3, key 60, volume 100 gives 93 3C 64 and then controller
// 2 set to the volume, B3 02 64. A volume of 0 gives a note-off with velocity 7F and controller 2
// set to 00.
TEST(Musician, EachEventSendsItsMessages)
{
    struct Case {
        const char* what;
        Midi_event ev;
        const char* hex;
    };
    // The raw cases share type 2 and zero fields; only their bytes differ.
    Midi_event raw = Event(2, 0, 0, 0, 0);
    Midi_event sysex = raw, short_raw = raw, two = raw, stray = raw;
    raw.raw = { 0x93, 0x3C, 0x64 };
    sysex.raw = { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 };
    // Malformed raw input, expected to give nothing: a note-on missing its velocity, two messages
    // in one event, and data bytes with no status.
    short_raw.raw = { 0x90, 0x3C };
    two.raw = { 0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00 };
    stray.raw = { 0x3C, 0x64 };
    const Case cases[] = {
        { "note-on by key", Event(1, 0, 3, 60, 100), "93 3C 64, B3 02 64" },
        { "note-off by key", Event(1, 0, 3, 60, 0), "83 3C 7F, B3 02 00" },
        { "note-on by fraction", Event(4, 0, 3, 67, 90), "93 43 5A, B3 02 5A" },
        { "note-off by fraction", Event(4, 0, 3, 67, 0), "83 43 7F, B3 02 00" },
        { "change of note", Event(8, 0, 15, 0, 0), "BF 03 00" },
        { "modulation", Event(5, 0, 3, 0, 0), "" },
        { "new reference", Event(6, 0, 3, 0, 0), "" },
        { "raw bytes of one message", raw, "93 3C 64" },
        { "raw system exclusive", sysex, "F0 7E 7F 09 01 F7" },
        { "raw bytes cut short", short_raw, "" },
        { "raw bytes of two messages", two, "" },
        { "raw bytes without a status", stray, "" },
        { "a key outside the MIDI keys", Event(1, 0, 3, 128, 100), "" },
    };
    // A fresh vector for each case, so one case's messages never show in the next.
    for (const Case& c : cases) {
        std::vector<std::vector<unsigned char>> out;
        Musician::Messages_of(c.ev, out);
        EXPECT_EQ(Hex_of(out), c.hex) << c.what;
    }
}

// Three instances; the composer of the first plays its list on the test's
// thread.
struct Routing : Processor_test {
    // Three instances; m is the first one's composer. The virtual clock records each wait instead
    // of sleeping, so a list plays at once.
    std::unique_ptr<Processor> p0 = New_processor(), p1 = New_processor(), p2 = New_processor();
    Markov& m = *p0->markov;
    std::shared_ptr<Virtual_clock> clock = Use_virtual_clock(m);

    // Appends the events to the composer's list and runs the musician's loop to its end on this
    // thread; the Capture keeps its printing out of the test log.
    void Play_list(const std::vector<Midi_event>& evs)
    {
        for (const Midi_event& e : evs)
            m.liste_event_midi.push_back(e);
        Capture quiet;
        m.musician->Loop_musician();
    }
    // Hex of every message queued for this instance so far.
    std::string Received(Processor& p) { return Hex(p.musician->L_midi_messages); }
};

// routing[instance][graph]: the click at (1.5, 0.5) turns on instance 1 for graph 0. The diagonal
// starts on, so graph 1 reaches only instance 1, because rows 3 and 4 name no instance. Graph 5's
// note reaches no one. The type 8 event on graph 0 reaches instances 0 and 1.
TEST_F(Routing, EachGraphPlaysIntoTheInstancesOfItsRow)
{
    // Graph 0 also into instance 1; graph 1 also into instance 3 and 4,
    // which do not exist.
    m.Toggle_routing_at(1.5, 0.5);
    m.routing[3][1] = 1;
    m.routing[4][1] = 1;
    // Set as if this composer were running, so the test can show that the list's end clears both.
    Processor_for_Markov = p0.get();
    start_texts.clear();
    markov_links.start_text = Record_start_text;
    m.etat_composer = 2;
    Play_list({ Event(1, 0, 0, 60, 100, 0.0), Event(1, 1, 1, 62, 100, 0.5), Event(1, 2, 2, 64, 100, 0.5),
                Event(1, 5, 5, 65, 100, 0.5), Event(8, 0, 0, 0, 0, 1.25) });
    // Removes the hook so later tests do not write into start_texts.
    markov_links.start_text = nullptr;

    // What the list left sounding ends with it.
    EXPECT_EQ(Received(*p0), "90 3C 64, B0 02 64, B0 03 00, 80 3C 7F, B0 02 00");
    EXPECT_EQ(Received(*p1), "90 3C 64, B0 02 64, 91 3E 64, B1 02 64, B0 03 00, 80 3C 7F, B0 02 00, 81 3E 7F, B1 02 00");
    EXPECT_EQ(Received(*p2), "92 40 64, B2 02 64, 82 40 7F, B2 02 00");
    // It waited for each date.
    EXPECT_EQ(clock->Waits(), (std::vector<double>{ 0.0, 0.5, 0.0, 0.0, 0.75 }));
    // Its end frees the composer.
    EXPECT_EQ(m.etat_composer.load(), 0);
    EXPECT_EQ(Processor_for_Markov.load(), nullptr);
    EXPECT_EQ(start_texts, "Start;");
}

// A date already past plays without waiting: each recorded wait is 0. With graph 0 switched off,
// the note-on reaches no one. Once the cell is switched back, the note-off still reaches instance
// 0 even though its note-on never did.
TEST_F(Routing, ALateEventPlaysAtOnceAndAGridChangeCountsFromTheNextEvent)
{
    m.Toggle_routing_at(0.5, 0.5);  // graph 0 nowhere
    Play_list({ Event(1, 0, 0, 60, 100, -5.0) });
    EXPECT_EQ(Received(*p0), "");
    m.Toggle_routing_at(0.5, 0.5);
    Play_list({ Event(1, 0, 0, 60, 0, -4.0) });
    EXPECT_EQ(Received(*p0), "80 3C 7F, B0 02 00");
    for (double w : clock->Waits())
        EXPECT_EQ(w, 0.0);
}

// Clicks are only recorded, and the next Draw_plugins applies them. While one click waits for its
// paint, Click_grid returns false and the second click is dropped.
TEST_F(Routing, GridClicksToggleTheCellUnderThemAtTheNextPaint)
{
    p0->tuning1->col = 0xff0080ffu;
    p1->tuning1->col = 0xff00ff67u;
    // 50 pixels per unit: the grid spans -1 to 6 over 350 pixels.
    m.canvas.w = 350;
    m.canvas.h = 350;
    // Maps grid units to pixels at 50 per unit from -1, with y pointing up. For example, (1.5,
    // 0.5) is (125, 275).
    auto center = [](double x, double y) { return std::pair<int, int>((x + 1) * 50, 350 - (y + 1) * 50); };
    auto [px, py] = center(1.5, 0.5);
    EXPECT_TRUE(m.Click_grid(px, py));
    EXPECT_EQ(m.click_pending, 1);
    EXPECT_NEAR(m.click_x, 1.5, 0.02);
    EXPECT_NEAR(m.click_y, 0.5, 0.02);
    // A second click waits for the first one's paint.
    EXPECT_FALSE(m.Click_grid(10, 10));
    EXPECT_EQ(m.routing[1][0].load(), 0);

    juce::Image img(juce::Image::ARGB, 350, 350, true);
    {
        juce::Graphics g(img);
        m.Draw_plugins(g);
    }
    EXPECT_EQ(m.click_pending, 0);
    EXPECT_EQ(m.routing[1][0].load(), 1);
    const auto pixel = [&](double x, double y) {
        const auto [x_, y_] = center(x, y);
        return img.getPixelAt(x_, y_).getARGB();
    };
    // On cells are yellow, off cells black. The row below the grid, at y = -0.5, takes each
    // instance's tuning colour, and black where there is no instance.
    EXPECT_EQ(pixel(1.5, 0.5), 0xFFFFFF00u);   // the new cell
    EXPECT_EQ(pixel(3.5, 3.5), 0xFFFFFF00u);   // the diagonal
    EXPECT_EQ(pixel(2.5, 0.5), 0xFF000000u);   // off
    EXPECT_EQ(pixel(0.5, -0.5), 0xff0080ffu);  // instance 0's colour under its column
    EXPECT_EQ(pixel(1.5, -0.5), 0xff00ff67u);
    EXPECT_EQ(pixel(3.5, -0.5), 0xFF000000u);  // no instance there
    // The grid's left line, at x = 0.
    EXPECT_GT(img.getPixelAt(49, 100).getRed() + img.getPixelAt(50, 100).getRed(), 150);
    EXPECT_EQ(img.getPixelAt(49, 100).getBlue() + img.getPixelAt(50, 100).getBlue(), 0);
    // Saved so the picture can be looked at. Any earlier file is deleted first.
    const fs::path dir = fs::path(QUORVEL_BINARY_DIR) / "artefacts";
    fs::create_directories(dir);
    juce::File file((dir / "routing_grid.png").string());
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(img, out));

    // Clicks outside the grid change nothing.
    for (auto [x, y] : { std::pair<double, double>{ -0.5, 0.5 }, { 5.5, 0.5 }, { 0.5, 5.5 }, { 0.5, -0.5 } }) {
        auto [qx, qy] = center(x, y);
        EXPECT_TRUE(m.Click_grid(qx, qy));
        juce::Graphics g(img);
        m.Draw_plugins(g);
    }
    // Only the diagonal and the one clicked cell remain on.
    for (int k = 0; k < Markov::N_routing; ++k)
        for (int l = 0; l < Markov::N_routing; ++l)
            EXPECT_EQ(m.routing[k][l].load(), k == l || (k == 1 && l == 0) ? 1 : 0);
}

// Start and stop through real threads and the real clock.
struct Start_stop : Processor_test {
    Temp_dir dir;
    std::unique_ptr<Processor> p0 = New_processor(), p1 = New_processor();

    // The hook is installed before each test, because Start calls it from threads.
    void SetUp() override
    {
        start_texts.clear();
        markov_links.start_text = Record_start_text;
    }
    // Joins both composers' threads before the processors are destroyed, then removes the hook.
    void TearDown() override
    {
        p0->markov->Stop_threads();
        p1->markov->Stop_threads();
        markov_links.start_text = nullptr;
    }
};

TEST_F(Start_stop, StartStopAndWaitAsThePageButtonDoes)
{
    // The first Start runs the composer and claims the single slot. A Start from the second
    // instance is refused while the first holds it. A second Start asks to stop (state 2). A third
    // only says it is already waiting.
    Markov& m = *p0->markov;
    m.Dt1 = 0.5;
    m.nom_fichier_markov = dir.Write("a.markov", One_graph(30, "s0 | T 0.05 | n C5 100 1 |\n"));
    p1->markov->nom_fichier_markov = m.nom_fichier_markov;
    Capture cap;

    m.Start();
    EXPECT_EQ(m.etat_composer.load(), 1);
    EXPECT_EQ(Processor_for_Markov.load(), p0.get());
    p1->markov->Start();
    EXPECT_EQ(p1->markov->etat_composer.load(), 0);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> lock(p0->musician->mtx_midi);
        return !p0->musician->L_midi_messages.empty();
    }));

    m.Start();
    EXPECT_EQ(m.etat_composer.load(), 2);
    m.Start();
    // The queued notes still play; then the musician frees the composer.
    ASSERT_TRUE(Eventually([&] { return m.etat_composer.load() == 0; }));
    EXPECT_EQ(Processor_for_Markov.load(), nullptr);
    EXPECT_EQ(start_texts, "Stop;Start;");
    // Joined before the capture is read, so every line the threads print is in it.
    p0->markov->Stop_threads();

    const std::string out = cap.all();
    std::ostringstream refused;
    // The composer knows the instance, not the host's processor around it.
    refused << " Processor " << static_cast<const void*>(static_cast<Instance*>(p0.get()))
            << " is already runing Markov. Stop it before.\n";
    for (const std::string& line : { std::string("##########################\n Markov::Start()\n"),
                                      std::string("##########################\n Markov::Start_musician()\n"),
                                      std::string("##########################\n Musician::Loop_musician()\n"),
                                      refused.str(), std::string("markov. Asked to stop.\n"),
                                      std::string("markov. Already asked to stop. Wait...\n"),
                                      std::string("##########################\n Fin de Musician::Loop_musician()\n") })
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;

    // Every note it started has ended.
    std::lock_guard<std::mutex> lock(p0->musician->mtx_midi);
    // Counts status bytes by their top nibble. Equal counts of 9x and 8x mean the stop let no note
    // hang.
    int on = 0, off = 0;
    for (const auto& msg : p0->musician->L_midi_messages) {
        on += (msg[0] & 0xF0) == 0x90;
        off += (msg[0] & 0xF0) == 0x80;
    }
    EXPECT_GT(on, 0);
    EXPECT_EQ(on, off);
}

// The slot frees as soon as the first composer's play ends, and it can pass back to the first
// again.
TEST_F(Start_stop, AnotherInstanceCanStartOnceTheFirstHasEnded)
{
    const std::string file = dir.Write("a.markov", One_graph(0.3, "s0 | T 0.05 | n C5 100 1 |\n"));
    p0->markov->nom_fichier_markov = file;
    p1->markov->nom_fichier_markov = file;
    Capture quiet;
    p0->markov->Start();
    ASSERT_TRUE(Eventually([&] { return p0->markov->etat_composer.load() == 0; }));
    p1->markov->Start();
    // Running, or already composed and still playing.
    EXPECT_NE(p1->markov->etat_composer.load(), 0);
    EXPECT_EQ(Processor_for_Markov.load(), p1.get());
    // And the first again, with its last threads joined.
    ASSERT_TRUE(Eventually([&] { return p1->markov->etat_composer.load() == 0; }));
    p0->markov->Start();
    EXPECT_NE(p0->markov->etat_composer.load(), 0);
    EXPECT_EQ(Processor_for_Markov.load(), p0.get());
    // Before the capture goes: the threads print.
    p0->markov->Stop_threads();
}

// A file that does not open leaves no thread, no state, no hook call and no claimed slot. A second
// instance can then start, and its Stop_threads clears the slot.
TEST_F(Start_stop, AFileWithoutGraphsStartsNothingAndKeepsNoInstance)
{
    Markov& m = *p0->markov;
    m.nom_fichier_markov = (dir.path / "missing.markov").string();
    Capture cap;
    m.Start();
    EXPECT_EQ(m.etat_composer.load(), 0);
    EXPECT_EQ(m.th_musician, nullptr);
    EXPECT_EQ(m.th_composer, nullptr);
    EXPECT_EQ(Processor_for_Markov.load(), nullptr);
    EXPECT_EQ(start_texts, "");
    EXPECT_NE(cap.all().find("can not be opened"), std::string::npos);
    // So another instance may start.
    p1->markov->nom_fichier_markov = dir.Write("a.markov", One_graph(0.2, "s0 | n C5 |\n"));
    p1->markov->Start();
    EXPECT_EQ(Processor_for_Markov.load(), p1.get());
    p1->markov->Stop_threads();
    EXPECT_EQ(Processor_for_Markov.load(), nullptr);
}

// With a musician attached, Notify also sets the notified flag.
TEST(MarkovButtons, NotifyAndTestNoteOnPrintWhatTheyDo)
{
    Markov m;
    Musician player;
    m.musician = &player;
    Capture cap;
    m.Notify();
    m.Test_Note_On();
    m.Dessin_markov();
    EXPECT_EQ(cap.out(), "markov, Markov::Notify()  musician->cv.notify_one()\n"
                         "Send note on key =60  ch=0 vol=100\n"
                         "Markov::Dessin_markov()\n");
    EXPECT_TRUE(m.notified.load());
}

// The stand-in editor writes each argument it gets on a line of its own.
TEST(MarkovButtons, EditFilePassesTheNameAsOneArgumentWithoutAShell)
{
    Temp_dir dir;
    const fs::path bin = dir.path / "bin";
    fs::create_directory(bin);
    const fs::path args = dir.path / "args";
    dir.Write("bin/emacs", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + args.string() + "'\n");
    fs::permissions(bin / "emacs", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);

    Markov m;
    const fs::path pwned = dir.path / "pwned";
    m.nom_fichier_markov = (dir.path / "my song'; touch ").string() + pwned.string() + " & \"$(id)\".markov";
    Capture cap;
    m.Edit_file();
    // PATH is restored right after the call, so only the editor's start sees the stub.
    setenv("PATH", old_path.c_str(), 1);

    // The editor runs on its own: wait for what it wrote.
    const std::string expected = "[" + m.nom_fichier_markov + "]\n";
    std::string got;
    // Polls until the stub has written as many bytes as the one expected line holds.
    EXPECT_TRUE(Eventually([&] {
        std::ifstream in(args);
        std::stringstream text;
        text << in.rdbuf();
        got = text.str();
        return got.size() >= expected.size();
    }));
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(fs::exists(pwned));
    EXPECT_EQ(cap.out(), "  getOperatingSystemName()=Linux\n");
}

// A stand-in for the desktop's opener: each call appends its arguments, one
// "[...]" line each, and a line "--" after them.
TEST(MarkovButtons, BothDocumentationOpenersShowTheComposersSectionOfTheGuide)
{
    Temp_dir dir;
    const fs::path bin = dir.path / "bin";
    fs::create_directory(bin);
    const fs::path calls = dir.path / "calls";
    dir.Write("bin/xdg-open",
              "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" + calls.string() + "'\necho -- >> '"
                  + calls.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // A folder name that a shell would have taken apart.
    fs::create_directories(dir.path / "my guide; $(id) 'n' more");
    const std::string page = dir.Write("my guide; $(id) 'n' more/guide.html", "<h2 id=\"the-composer\">The composer</h2>\n");
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    auto Read_calls = [&] {
        std::ifstream in(calls);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    auto Calls_made = [&] {
        const std::string t = Read_calls();
        int n = 0;
        for (size_t at = t.find("--\n"); at != std::string::npos; at = t.find("--\n", at + 1))
            ++n;
        return n;
    };

    Markov m;
    m.guide_page = page;
    {
        Scoped_env path("PATH", bin.string() + ":" + old_path);
        Capture cap;
        m.doc_markov_lyx();
        ASSERT_TRUE(Eventually([&] { return Calls_made() == 1; })) << Read_calls();
        m.doc_markov_pdf();
        ASSERT_TRUE(Eventually([&] { return Calls_made() == 2; })) << Read_calls();
        EXPECT_EQ(cap.out(), "");
    }
    std::istringstream lines(Read_calls());
    std::vector<std::string> args;
    for (std::string l; std::getline(lines, l);)
        if (l != "--")
            args.push_back(l);
    ASSERT_EQ(args.size(), 2u) << Read_calls();
    EXPECT_EQ(args[0], args[1]);
    // One argument: the page as a file address, at the composer's section.
    const std::string arg = args[0].substr(1, args[0].size() - 2);
    const size_t hash = arg.find('#');
    ASSERT_NE(hash, std::string::npos) << arg;
    EXPECT_EQ(arg.substr(hash + 1), "the-composer");
    EXPECT_EQ(arg.rfind("file:///", 0), 0u) << arg;
    // A file URL with no raw space, so the folder's spaces reach the opener escaped. The next
    // check decodes the address back to the page's own path.
    EXPECT_EQ(arg.find(' '), std::string::npos) << arg;
    EXPECT_EQ(juce::URL(juce::String(arg.substr(0, hash))).getLocalFile().getFullPathName().toStdString(), page);

    // No page: said, and nothing is started.
    m.guide_page = (dir.path / "nowhere" / "guide.html").string();
    {
        Capture cap;
        m.doc_markov_lyx();
        m.doc_markov_pdf();
        const std::string said = "Can not open the user's guide: " + m.guide_page + " is missing.\n";
        EXPECT_EQ(cap.out(), said + said);
    }
    // Gives any opener started by mistake time to write before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Calls_made(), 2);

    // No opener on the path: said.
    m.guide_page = page;
    {
        // The temp folder itself holds no xdg-open, since the stub sits in its bin subfolder.
        Scoped_env path("PATH", dir.path.string());
        Capture cap;
        m.doc_markov_pdf();
        EXPECT_NE(cap.out().find("Can not start xdg-open"), std::string::npos) << cap.out();
    }
}

// The point (175, 225) maps to units (2.5, 1.5): instance 2, graph 1. Pixel (175, 275) maps to
// graph 0 of the same instance, which stays off.
TEST_F(Routing, TheRoutingWindowPaintsTheGridAndTogglesTheClickedCell)
{
    TCanvas_Markov_Draw_plugins window(m, "plugins", false);
    juce::Component& grid = window.grid();
    grid.setSize(350, 350);
    // Cell (2, 1): instance 2, graph 1; 50 pixels per unit.
    const juce::Point<float> at(175.0f, 225.0f);
    juce::MouseEvent press(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(),
                           juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &grid, &grid,
                           juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
    // Only records the click. The snapshot's paint applies it, so the routing cell is checked
    // after the snapshot is taken.
    grid.mouseDown(press);
    EXPECT_EQ(m.click_pending, 1);
    const juce::Image img = grid.createComponentSnapshot(grid.getLocalBounds());
    EXPECT_EQ(m.routing[2][1].load(), 1);
    EXPECT_EQ(img.getPixelAt(175, 225).getARGB(), 0xFFFFFF00u);
    EXPECT_EQ(img.getPixelAt(175, 275).getARGB(), 0xFF000000u);

    bool closed = false;
    window.on_close = [&] { closed = true; };
    // Closing runs the on_close callback.
    window.closeButtonPressed();
    EXPECT_TRUE(closed);
}
