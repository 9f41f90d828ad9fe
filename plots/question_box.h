#pragma once
// The plots' question box: an asynchronous box with two choices and "Cancel".
// Its buttons carry explicit return values, so the answer does not depend on
// how the platform numbers a box's buttons (JUCE on Linux gives 1, 2, 0).

#include <functional>
#include <string>

// The answer: 0 for the first choice, 1 for the second, 2 for "Cancel"; a box
// closed any other way (Escape, the window's close button) answers 2.
using Question_answer = std::function<void(int)>;

struct Question
{
    std::string title;
    std::string message;
    std::string first;
    std::string second;
};

// Shows the box and returns at once; `answer` runs later on the message thread.
// The answer must itself check that what it works on still exists.
void Ask_question(const Question& q, Question_answer answer);

// Tests put their own asker here (it receives the question and the answer to
// call); empty: the real box.
extern std::function<void(const Question&, Question_answer)> question_asker;

// Maps a value returned by the box's buttons to 0, 1 or 2.
int Question_choice(int returned);
