/*
 * Shows a question with two choices and "Cancel", either through the test hook question_asker or
 * through a JUCE AlertWindow, and hands the caller's answer 0, 1 or 2. The box's buttons return
 * 10, 11 and 12, and Question_choice turns whatever value comes back into the answer. With the
 * real box, Ask_question returns at once and the answer runs from the modal callback after the box
 * closes.
 */
#include "plots/question_box.h"

#include <juce_gui_basics/juce_gui_basics.h>

std::function<void(const Question&, Question_answer)> question_asker;

namespace {
constexpr int first_value = 10;
constexpr int second_value = 11;
constexpr int cancel_value = 12;
} // namespace

// Any value other than the two choices counts as "Cancel": for example, 12 from the button, or 0
// from a box closed some other way, both give 2.
int Question_choice(int returned)
{
    if (returned == first_value)
        return 0;
    if (returned == second_value)
        return 1;
    return 2;
}

void Ask_question(const Question& q, Question_answer answer)
{
    if (question_asker) {
        question_asker(q, std::move(answer));
        return;
    }
    auto* box = new juce::AlertWindow(juce::String::fromUTF8(q.title.c_str()),
                                      juce::String::fromUTF8(q.message.c_str()),
                                      juce::MessageBoxIconType::QuestionIcon);
    box->addButton(juce::String::fromUTF8(q.first.c_str()), first_value);
    box->addButton(juce::String::fromUTF8(q.second.c_str()), second_value);
    // Escape presses this button, so it returns 12, which maps to 2.
    box->addButton("Cancel", cancel_value, juce::KeyPress(juce::KeyPress::escapeKey));
    // The box deletes itself once answered.
    box->enterModalState(true, juce::ModalCallbackFunction::create([answer = std::move(answer)](int r) {
                             // An empty answer is allowed; the closing of the box is then ignored.
                             if (answer)
                                 answer(Question_choice(r));
                         }),
                         true);
}
