#pragma once
// Warning boxes of the temperament engine ("Error" and its text). The real box
// is the GUI toolkit's asynchronous alert window, shown on the message thread;
// tests install their own function to see the title and the text without a
// display.

#include <functional>
#include <string>

using Alert_box = std::function<void(const std::string& title, const std::string& text)>;

// Replaces the box; an empty function restores the toolkit's.
void Set_alert_box(Alert_box box);

// Shows a warning box with one "OK" button and returns at once. Without a
// message loop (no GUI in the process) the text is printed instead.
void Show_alert(const std::string& title, const std::string& text);
