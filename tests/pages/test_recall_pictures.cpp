// A project recalled while the editor is open (a host's preset, compare or
// undo) shows what an editor opened on that project shows: the root page
// with its top row and the two plots under it, and every page. Pictured in
// this process, in each bundle, for two projects: one saved before its
// editor ever opened (its windows' rectangles the instance's first ones,
// 20, 20, 600 x 600), one saved with the editor open whose sound
// ("Flute") and built-in synthesizer switch (off) are not the defaults, and
// one with an outside synthesizer chosen. The first is recalled over each
// other one, and each other one over it. The host test of the same (test_host_recall)
// looks only at what a real host's window adds.
// Pictures of a page shown otherwise go to artefacts/recall_pages.

#include "gui_fixture.h"

#include "../plugin/instrument.h"
#include "../plugin/processor_fixture.h"
#include "hub/manager.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace recall_pictures
{
namespace fs = std::filesystem;

struct Bundle
{
    const char* name;
    bool instrument;
};

void PrintTo(const Bundle& b, std::ostream* out) { *out << b.name; }

std::unique_ptr<Processor> New_instance(bool instrument)
{
    std::unique_ptr<Processor> p = instrument ? std::unique_ptr<Processor>(std::make_unique<Instrument>())
                                              : std::make_unique<Processor>();
    p->setRateAndBufferSizeDetails(test_rate, test_block);
    p->prepareToPlay(test_rate, test_block);
    // Ticked by hand (settle), so that both editors compared have seen
    // the same ticks whatever the machine's load.
    p->Stop_manager_timer();
    return p;
}

juce::MemoryBlock Save(Processor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation(b);
    return b;
}

std::unique_ptr<juce::XmlElement> Xml_of(const juce::MemoryBlock& state)
{
    return juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
}

// An instance with its editor, as a host opens it, the manager's ticks given
// by hand.
struct Open_instance
{
    std::unique_ptr<Processor> p;
    std::unique_ptr<Editor> editor;
    Com* com = nullptr;

    Open_instance(bool instrument, const juce::MemoryBlock& project) : p(New_instance(instrument))
    {
        p->setStateInformation(project.getData(), static_cast<int>(project.getSize()));
        Pump();
        Ignore_x_errors();
        editor.reset(static_cast<Editor*>(p->createEditor()));
        com = editor->p_com;
        com->stopTimer(0);
        settle();
    }
    ~Open_instance()
    {
        editor.reset();
        p->Stop_manager_timer();
        Pump();
    }
    Open_instance(const Open_instance&) = delete;
    Open_instance& operator=(const Open_instance&) = delete;

    void recall(const juce::MemoryBlock& project)
    {
        p->setStateInformation(project.getData(), static_cast<int>(project.getSize()));
        settle();
    }

    // What the opening or the recall brings later: the notifications it
    // posted, and the manager's ticks up to and past the one on which the
    // effect switches its built-in synthesizer off after a restore, and the
    // twentieth with an editor.
    void settle()
    {
        Pump();
        Manager& m = *p->manager;
        const int until = std::max(m.ondrix_off_tick, m.tick + 20) + 2;
        while (m.tick < until) {
            m.Loop_manager();
            Pump();
        }
    }
};

// The pages with no tabs of their own: shown one after the other, they show
// every page, a host's own widgets above its tabs included.
std::vector<int> Leaf_pages()
{
    std::vector<int> leaves;
    for (int n = 1; n < quorvel_pages::n_pages; ++n)
        if (quorvel_pages::tabs_of(n).empty())
            leaves.push_back(n);
    return leaves;
}

// "x y width height", or "none" for no window.
std::string Bounds_of(const juce::Component* c)
{
    return c != nullptr ? c->getBounds().toString().toStdString() : std::string("none");
}

bool Same(const juce::Image& a, const juce::Image& b);

// The editor as it holds still: painted until two paints in a row agree. The
// lattice plot lays a scene out in the box of the one it painted before, and
// paints again once that differs (the first paint of an editor, or the first
// after a recall): a display shows that second paint a tick later.
juce::Image Still_picture(Open_instance& e)
{
    juce::Image before = e.editor->createComponentSnapshot(e.editor->getLocalBounds());
    for (int paint = 0; paint < 5; ++paint) {
        juce::Image now = e.editor->createComponentSnapshot(e.editor->getLocalBounds());
        if (Same(before, now))
            return now;
        before = now;
    }
    ADD_FAILURE() << "no two paints of the editor in a row agreed in six";
    return before;
}

// What an editor shows, handed to `seen` page by page: the whole editor as
// it holds still (0, the page the editor shows first), then with each leaf
// page in front, chosen through the tabs above it. A page's choice changes
// nothing in the plots, so that one paint shows it as it holds still.
void Walk(Open_instance& e, const std::function<void(int, const juce::Image&)>& seen)
{
    seen(0, Still_picture(e));
    for (int page : Leaf_pages()) {
        Bring_to_front(*e.com, page);
        Pump();
        seen(page, e.editor->createComponentSnapshot(e.editor->getLocalBounds()));
    }
}

// The pixels in which two pictures differ, and the box around them; -1 for
// pictures of different sizes.
long Differing(const juce::Image& a, const juce::Image& b, juce::Rectangle<int>* box = nullptr)
{
    if (a.getBounds() != b.getBounds())
        return -1;
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly), db(b, juce::Image::BitmapData::readOnly);
    long n = 0;
    juce::Rectangle<int> around;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (da.getPixelColour(x, y) != db.getPixelColour(x, y)) {
                const juce::Rectangle<int> pixel(x, y, 1, 1);
                around = n++ == 0 ? pixel : around.getUnion(pixel);
            }
    if (box != nullptr)
        *box = around;
    return n;
}

bool Same(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly), db(b, juce::Image::BitmapData::readOnly);
    const auto row = static_cast<std::size_t>(a.getWidth() * da.pixelStride);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp(da.getLinePointer(y), db.getLinePointer(y), row) != 0)
            return false;
    return true;
}

fs::path Artefacts()
{
    // QUORVEL_ARTEFACTS gives copies of a test run side by side a folder each.
    const char* own = std::getenv("QUORVEL_ARTEFACTS");
    return (own != nullptr && *own != '\0' ? fs::path(own) : fs::path(QUORVEL_BINARY_DIR) / "artefacts") / "recall_pages";
}

void Keep(const juce::Image& image, const fs::path& file)
{
    fs::create_directories(file.parent_path());
    const juce::File f(file.string());
    f.deleteFile();
    juce::FileOutputStream out(f);
    ASSERT_TRUE(out.openedOk()) << file;
    EXPECT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out)) << file;
}

// The two pictures of a page, and one of where they differ (white), for a
// person to look at.
void Keep_pair(const juce::Image& opened, const juce::Image& recalled, const fs::path& dir, const std::string& name)
{
    juce::Image differs(juce::Image::RGB, opened.getWidth(), opened.getHeight(), true);
    for (int y = 0; y < opened.getHeight(); ++y)
        for (int x = 0; x < opened.getWidth(); ++x)
            if (opened.getPixelAt(x, y) != recalled.getPixelAt(x, y))
                differs.setPixelAt(x, y, juce::Colours::white);
    Keep(opened, dir / (name + "_opened.png"));
    Keep(recalled, dir / (name + "_recalled.png"));
    Keep(differs, dir / (name + "_differs.png"));
}

std::string Title(int page)
{
    return page == 0 ? std::string("the root page as the editor shows it first")
                     : "page " + std::to_string(page) + " \"" + quorvel_pages::page_info(page).title + "\"";
}

} // namespace recall_pictures

class RecallPictures : public ::testing::TestWithParam<recall_pictures::Bundle>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce_init;
};

// The project recalled with the editor open on the other one shows the root
// page and every page as an editor opened on it shows them, to the pixel:
// both are painted here, by one build, from what the instance holds. Before,
// both plots lay at the project's rectangle 20, 20, 600 x 600 over the top
// row, "3 Audio out" kept the other project's list of names, its widgets
// enabled with the synthesizer switched off, and a project with no outside
// synthesizer showed the other one's lists, greyed.
TEST_P(RecallPictures, ARecalledProjectShowsEveryPageAsAnEditorOpenedOnIt)
{
    using namespace recall_pictures;
    const Bundle bundle = GetParam();
    const fs::path dir = Artefacts() / bundle.name;
    fs::remove_all(dir);

    // The two projects: one a host saved at once, one saved with the editor
    // open on a sound of its own and the built-in synthesizer switched off.
    std::map<std::string, juce::MemoryBlock> projects;
    projects["early"] = Save(*New_instance(bundle.instrument));
    {
        juce::MemoryBlock settings;
        juce::AudioProcessor::copyXmlToBinary(
            *juce::parseXML("<Params EdSyn_choix_PC=\"74\" EdSyn_choix_category=\"0\" EdSyn_choix_name=\"0\""
                            " Tuning_opt_ondrix=\"0\"/>"),
            settings);
        Open_instance own(bundle.instrument, settings);
        projects["own"] = Save(*own.p);
    }
    {
        // An outside synthesizer chosen, with a sound of its lists.
        juce::MemoryBlock settings;
        juce::AudioProcessor::copyXmlToBinary(*juce::parseXML("<Params Midi_choix_synthe=\"2\"/>"), settings);
        Open_instance outside(bundle.instrument, settings);
        projects["outside"] = Save(*outside.p);
    }
    {
        const auto early = Xml_of(projects["early"]), own = Xml_of(projects["own"]);
        ASSERT_NE(early, nullptr);
        ASSERT_NE(own, nullptr);
        // What makes the two differ where the fault showed.
        EXPECT_EQ(early->getIntAttribute("Netplot_Dessin_cx"), 20);
        EXPECT_EQ(early->getIntAttribute("Netplot_Dessin_wy"), 600);
        EXPECT_EQ(early->getIntAttribute("Tuning_opt_ondrix"), 1);
        EXPECT_EQ(own->getIntAttribute("Tuning_opt_ondrix"), 0);
        EXPECT_EQ(own->getIntAttribute("EdSyn_choix_PC"), 74);
        EXPECT_EQ(early->getIntAttribute("Midi_choix_synthe"), 0);
        const auto outside = Xml_of(projects["outside"]);
        ASSERT_NE(outside, nullptr);
        EXPECT_EQ(outside->getIntAttribute("Midi_choix_synthe"), 2);
    }

    for (const auto& [recalled, other] : { std::pair<std::string, std::string> { "early", "own" }, { "own", "early" }, { "early", "outside" },
                                    { "outside", "early" } }) {
        SCOPED_TRACE("the project " + recalled + " recalled over " + other);
        std::map<int, juce::Image> opened;
        std::string tunplot, netplot;
        {
            Open_instance e(bundle.instrument, projects[recalled]);
            tunplot = Bounds_of(e.com->Tunplot_Dessin_window);
            netplot = Bounds_of(e.com->Netplot_Dessin_window);
            Walk(e, [&opened](int page, const juce::Image& picture) {
                SCOPED_TRACE(Title(page));
                EXPECT_EQ(picture.getBounds(), juce::Rectangle<int>(0, 0, 1024, 790));
                // Each leaf page in front is a picture of its own: the walk
                // went from page to page (the first is in front as the
                // editor opens).
                if (page > 0 && !opened.empty() && opened.rbegin()->first > 0)
                    EXPECT_FALSE(Same(opened.rbegin()->second, picture))
                        << "the same as " << Title(opened.rbegin()->first);
                opened[page] = picture;
            });
        }
        // Where the root page lays them.
        EXPECT_EQ(tunplot, "12 60 500 400") << "the pitch plot";
        EXPECT_EQ(netplot, "524 60 500 400") << "the lattice plot";

        Open_instance e(bundle.instrument, projects[other]);
        e.recall(projects[recalled]);
        EXPECT_EQ(Bounds_of(e.com->Tunplot_Dessin_window), tunplot) << "the pitch plot";
        EXPECT_EQ(Bounds_of(e.com->Netplot_Dessin_window), netplot) << "the lattice plot";
        std::size_t compared = 0;
        Walk(e, [&](int page, const juce::Image& picture) {
            SCOPED_TRACE(Title(page));
            ++compared;
            const juce::Image& as_opened = opened[page];
            if (Same(as_opened, picture))
                return;
            juce::Rectangle<int> box;
            const long n = Differing(as_opened, picture, &box);
            const std::string name = recalled + "_" + std::to_string(page);
            Keep_pair(as_opened, picture, dir, name);
            ADD_FAILURE() << "the recalled project shows " << n << " pixels otherwise, within " << box.toString()
                          << (box.getY() < 60 ? " (the top row among them)" : "") << ": "
                          << (dir / (name + "_recalled.png")).string();
        });
        EXPECT_EQ(compared, opened.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, RecallPictures,
                         ::testing::Values(recall_pictures::Bundle { "Effect", false },
                                           recall_pictures::Bundle { "Instrument", true }),
                         [](const ::testing::TestParamInfo<recall_pictures::Bundle>& info) {
                             return std::string(info.param.name);
                         });
