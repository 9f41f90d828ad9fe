#pragma once
// The editor's whole content: the help link, the instance's colour, input
// channel, reset and octave range, the two plots with a button above each, and
// below them the tab tree of every other page. The hub makes and deletes it.

#include "pages/tab_page.h"

class Page_VQ_0 final : public Tab_page
{
public:
    static constexpr int editor_width = 1024;
    static constexpr int editor_height = 790;

    explicit Page_VQ_0(Com* com);

    void resized() override;

private:
    void make_window(const quorvel_pages::Row&) override;
};
