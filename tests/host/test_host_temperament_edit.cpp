// An edit of the temperament and the adaptive temperament, as a host drives
// them: the host switches a project that edits Zarlino to Adaptative, or
// restores one that holds the edit on under Adaptative; whether an editor was
// open, or opens later, the project saved holds the same settings.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "common/own_display.h"
#include "host_paths.h"
#include "run_tool.h"
#include "saved_state.h"

namespace {

namespace fs = std::filesystem;

// A plug-in state of a few settings, the others at their defaults: the
// temperament, the edit, and the two plot settings the edit and its end set.
bool writeEditingProject(const fs::path& file, int temperament)
{
    juce::XmlElement params("Params");
    params.setAttribute("Tuning_temperament", temperament);
    params.setAttribute("Tuning_Edit_Temperament", 1);
    params.setAttribute("Tunplot_width_forest", 0);
    params.setAttribute("Netplot_opt_forest", 1);
    return params.writeTo(juce::File(file.string()));
}

// The four settings that an edit's end changes, as a save holds them.
std::string editSettings(const juce::XmlElement& state)
{
    std::string s;
    for (const char* name : { "Tuning_temperament", "Tuning_Edit_Temperament", "Tunplot_width_forest", "Netplot_opt_forest" })
        s += std::string(name) + "=" + state.getStringAttribute(name, "(none)").toStdString() + " ";
    return s;
}

// What the editor's paints recompute, which a comparison leaves out.
void dropRepainted(juce::XmlElement& state)
{
    for (const std::string& name : editorRepaints())
        state.removeAttribute(juce::Identifier(name));
}

} // namespace

// Zarlino with the edit on, switched by the host to Adaptative: with no editor
// open, with one open, and with none open and then one opened, closed and
// opened again. Each save holds the edit ended, its forest settings as the end
// sets them, and nothing else apart. A project restored with the edit on under
// Adaptative is not a switch: saved with no editor, or after the editor opened,
// closed and opened again, it holds the edit as it was restored.
TEST(HostTemperamentEdit, ASwitchToAdaptativeEndsTheEditOnceAndARestoredEditStays)
{
    if (!Have_display())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    Private_display display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    const fs::path dir = artefacts() / "host_temperament_edit";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path zarlino = dir / "zarlino_editing.xml", adaptive = dir / "adaptative_editing.xml";
    ASSERT_TRUE(writeEditingProject(zarlino, 4));
    ASSERT_TRUE(writeEditingProject(adaptive, 0));
    const std::string editor_open_twice[] = { "--editor", "0", "--reopen", "1" };
    const std::string switched = "Tuning_temperament=0";

    for (const auto& [bundleName, bundle] : { std::pair { "effect", durivu }, std::pair { "instrument", synth } }) {
        SCOPED_TRACE(bundleName);
        const std::string stem = (dir / bundleName).string();
        auto run = [&](std::vector<std::string> args, const std::string& saved, bool editor) {
            if (editor)
                args.insert(args.begin(), std::begin(editor_open_twice), std::end(editor_open_twice));
            args.insert(args.end(), { "--blocks", "2", "--save-state", saved, bundle });
            return std::async(std::launch::async, [args, editor] { return runTool(host, args, editor); });
        };
        const std::string closed = stem + "_switched_no_editor.state", open = stem + "_switched_editor.state",
                          later = stem + "_switched_then_editor.state", kept = stem + "_restored_no_editor.state",
                          reopened = stem + "_restored_editor.state";
        auto a = run({ "--load-plugin-state", zarlino.string(), "--param", switched }, closed, false);
        auto b = run({ "--load-plugin-state", zarlino.string(), "--param", switched }, open, true);
        auto d = run({ "--load-plugin-state", adaptive.string() }, kept, false);
        auto e = run({ "--load-plugin-state", adaptive.string() }, reopened, true);
        const ToolResult ra = a.get();
        ASSERT_EQ(ra.status, 0) << ra.err;
        EXPECT_NE(ra.out.find("param 0/0: Tuning_temperament = Adaptative"), std::string::npos) << ra.out;
        // Switched with no editor, saved, and the project reopened in a host
        // that opens the editor.
        auto c = run({ "--load-state", closed }, later, true);
        for (auto* r : { &b, &c, &d, &e }) {
            const ToolResult t = r->get();
            ASSERT_EQ(t.status, 0) << t.err;
        }

        const auto noEditor = ownState(closed);
        ASSERT_NE(noEditor, nullptr);
        EXPECT_EQ(editSettings(*noEditor),
                  "Tuning_temperament=0 Tuning_Edit_Temperament=0 Tunplot_width_forest=1 Netplot_opt_forest=0 ");
        dropRepainted(*noEditor);
        for (const std::string& file : { open, later }) {
            SCOPED_TRACE(file);
            const auto withEditor = ownState(file);
            ASSERT_NE(withEditor, nullptr);
            dropRepainted(*withEditor);
            EXPECT_EQ(differences(*noEditor, *withEditor), "");
        }

        const auto restored = ownState(kept), restoredOpened = ownState(reopened);
        ASSERT_NE(restored, nullptr);
        ASSERT_NE(restoredOpened, nullptr);
        // A load never changes what a save right after it writes.
        EXPECT_EQ(editSettings(*restored),
                  "Tuning_temperament=0 Tuning_Edit_Temperament=1 Tunplot_width_forest=0 Netplot_opt_forest=1 ");
        dropRepainted(*restored);
        dropRepainted(*restoredOpened);
        EXPECT_EQ(differences(*restored, *restoredOpened), "");
    }
}
