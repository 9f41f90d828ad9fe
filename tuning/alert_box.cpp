/*
 * Routes warning boxes either to a function installed with Set_alert_box or, when none is set, to
 * the toolkit's asynchronous alert window. The installed function is shared state guarded by one
 * mutex.
 */
#include "tuning/alert_box.h"

#include <mutex>

#include <juce_gui_basics/juce_gui_basics.h>

#include "tuning/print.h"

namespace {

std::mutex mtx_alert_box;
Alert_box alert_box;

void Toolkit_alert(const std::string& title, const std::string& text) {
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr) {
        Print_out() << title << ": " << text << '\n';
        return;
    }
    const juce::String t = juce::String::fromUTF8(title.c_str());
    const juce::String m = juce::String::fromUTF8(text.c_str());
    auto show = [t, m] {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, t, m, "OK");
    };
    // Windows are only made on the message thread.
    if (mm->isThisTheMessageThread())
        show();
    else
        juce::MessageManager::callAsync(show);
}

}  // namespace

void Set_alert_box(Alert_box box) {
    std::lock_guard<std::mutex> lock(mtx_alert_box);
    alert_box = std::move(box);
}

void Show_alert(const std::string& title, const std::string& text) {
    Alert_box box;
    {
        std::lock_guard<std::mutex> lock(mtx_alert_box);
        // Copied under the lock and called after it is released, so a box that itself calls
        // Set_alert_box does not wait on the same mutex.
        box = alert_box;
    }
    if (box)
        box(title, text);
    else
        Toolkit_alert(title, text);
}
