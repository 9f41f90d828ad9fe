// An edit of a fixed temperament ends when the adaptive temperament is chosen
// in its stead, the same way whichever road the choice takes and whether or
// not an editor is open; a restored project is no choice, and an editor that
// opens shows the temperament's widgets without changing a setting.
#include <string>

#include "hub/parameters.h"
#include "hub_fixture.h"
#include "plots/netplot.h"
#include "plots/tunplot.h"
#include "tuning/tuning.h"

namespace {

// A project of a few settings, the others at their defaults: the temperament,
// an edit under way, and the plot settings that the edit's end sets.
juce::MemoryBlock Editing_project(int temperament)
{
    juce::XmlElement params("Params");
    params.setAttribute("Tuning_temperament", temperament);
    params.setAttribute("Tuning_Edit_Temperament", 1);
    params.setAttribute("Tunplot_width_forest", 0);
    params.setAttribute("Netplot_opt_forest", 1);
    juce::MemoryBlock b;
    juce::AudioProcessor::copyXmlToBinary(params, b);
    return b;
}

constexpr int zarlino = 4;

class Temperament_edit : public Processor_test {
protected:
    void TearDown() override
    {
        close();
        p.reset();
        Pump();
    }
    void open()
    {
        Ignore_x_errors();
        editor.reset(static_cast<Editor*>(p->createEditor()));
        com = editor->p_com;
        Pump();
    }
    void close()
    {
        editor.reset();
        com = nullptr;
    }
    void restore(const juce::MemoryBlock& b)
    {
        p->setStateInformation(b.getData(), static_cast<int>(b.getSize()));
        Pump();
    }
    // As a host sets it, from any thread: the change reaches the engines
    // through the message thread.
    void host_sets_temperament(int index)
    {
        juce::AudioParameterChoice& t = *p->parameters->Tuning_temperament;
        t.setValueNotifyingHost(t.convertTo0to1(static_cast<float>(index)));
        Pump();
    }
    // "temperament edit width_forest opt_forest", as the engines hold them.
    std::string held() const
    {
        return std::to_string(p->tuning->temperament) + " " + std::to_string(p->tuning->Edit_Temperament) + " "
             + std::to_string(p->tunplot->width_forest) + " " + std::to_string(p->netplot->opt_forest);
    }
    // The same as the open editor's widgets show them.
    std::string shown() const
    {
        return std::to_string(com->Tuning_temperament->getSelectedItemIndex()) + " "
             + std::to_string(com->Tuning_Edit_Temperament->getToggleState() ? 1 : 0) + " "
             + std::to_string(static_cast<int>(com->Tunplot_width_forest->getValue())) + " "
             + std::to_string(com->Netplot_opt_forest->getToggleState() ? 1 : 0);
    }
    // The editor opened, closed and opened again changes nothing, and shows
    // what the engines hold.
    void expect_opening_keeps(const std::string& want)
    {
        for (int opening = 0; opening < 2; ++opening) {
            close();
            open();
            EXPECT_EQ(held(), want) << "opening " << opening;
            EXPECT_EQ(shown(), want) << "opening " << opening;
        }
    }
    std::unique_ptr<Processor> p;
    std::unique_ptr<Editor> editor;
    Com* com = nullptr;
};

} // namespace

TEST_F(Temperament_edit, TheAdaptiveTemperamentChosenEndsAnEditTheSameWayWhicheverRoadItTakes)
{
    enum class Road { list, host_editor_open, host_no_editor };
    const struct {
        const char* name;
        Road road;
    } cases[] = {
        { "the editor's list", Road::list },
        { "the host, the editor open", Road::host_editor_open },
        { "the host, no editor", Road::host_no_editor },
    };
    // Ended: the adaptive temperament, no edit, the pitch plot's forest at 1,
    // the lattice plot's off.
    const std::string ended = "0 0 1 0";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p = New_processor();
        restore(Editing_project(zarlino));
        ASSERT_EQ(held(), "4 1 0 1");
        if (c.road != Road::host_no_editor)
            open();
        switch (c.road) {
            case Road::list:
                com->Tuning_temperament->setSelectedItemIndex(0, juce::sendNotificationSync);
                Pump();
                break;
            case Road::host_editor_open:
            case Road::host_no_editor: host_sets_temperament(0); break;
        }
        EXPECT_EQ(held(), ended);
        if (com != nullptr)
            EXPECT_EQ(shown(), ended);
        expect_opening_keeps(ended);
        close();
        p.reset();
        Pump();
    }
}

// Restored with the edit on under the adaptive temperament: with no editor or
// into an open one, into a fresh instance or into one playing a fixed
// temperament. The edit stays on, and an open editor's widgets follow the
// temperament restored; it ends when a fixed temperament is chosen and then
// the adaptive one again.
TEST_F(Temperament_edit, AnEditRestoredUnderTheAdaptiveTemperamentStaysUntilTheTemperamentChanges)
{
    const struct {
        const char* name;
        bool editor_open, zarlino_before;
    } cases[] = {
        { "fresh, no editor", false, false },
        { "fresh, the editor open", true, false },
        { "Zarlino before, no editor", false, true },
        { "Zarlino before, the editor open", true, true },
    };
    const std::string restored = "0 1 0 1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p = New_processor();
        if (c.editor_open)
            open();
        if (c.zarlino_before)
            host_sets_temperament(zarlino);
        restore(Editing_project(0));
        EXPECT_EQ(held(), restored);
        if (com != nullptr) {
            EXPECT_EQ(shown(), restored);
            EXPECT_FALSE(com->Tuning_Center_Temperament->isEnabled());
            EXPECT_TRUE(com->Tuning_N_keys->isEnabled());
        }
        expect_opening_keeps(restored);
        host_sets_temperament(zarlino);
        EXPECT_TRUE(com->Tuning_Center_Temperament->isEnabled());
        EXPECT_EQ(held(), "4 1 0 1");
        host_sets_temperament(0);
        EXPECT_EQ(held(), "0 0 1 0");
        EXPECT_EQ(shown(), "0 0 1 0");
        close();
        p.reset();
        Pump();
    }
}
