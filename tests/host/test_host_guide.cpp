// The user's guide as the bundles carry it: the page that the build makes
// from docs/guide.md, every link and picture in it found, and the copy in each
// built bundle the same page.

#include <gtest/gtest.h>

#include "host_paths.h"
#include "run_tool.h"

#include "compose/markov.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string text_of(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every value of `attribute` in the page, in order.
std::vector<std::string> values_of(const std::string& html, const std::string& attribute)
{
    std::vector<std::string> found;
    const std::regex re(" " + attribute + "=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1].str());
    return found;
}

// The page made as the build makes it, into a folder of the test's own.
fs::path build_page(const std::string& name)
{
    const fs::path out = artefacts() / name;
    const ToolResult r = runTool(QUORVEL_CMAKE, { "-DCMARK_GFM=" QUORVEL_CMARK_GFM, "-DSOURCE=" QUORVEL_SOURCE_DIR "/docs",
                                                  "-DOUT=" + out.string(), "-P", QUORVEL_SOURCE_DIR "/cmake/GuidePage.cmake" });
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return out / "guide.html";
}

// Files under `dir`, as paths relative to it.
std::set<std::string> files_under(const fs::path& dir)
{
    std::set<std::string> files;
    if (fs::is_directory(dir))
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file())
                files.insert(fs::relative(e.path(), dir).generic_string());
    return files;
}

struct Table
{
    std::vector<std::string> header;
    size_t rows = 0;
};

std::string trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t");
    const size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The cells of a Markdown table line "| a | b |".
std::vector<std::string> cells_of(std::string line)
{
    line = trim(line);
    if (!line.empty() && line.front() == '|')
        line.erase(0, 1);
    if (!line.empty() && line.back() == '|')
        line.pop_back();
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string c; std::getline(in, c, '|');)
        cells.push_back(trim(c));
    return cells;
}

// The tables of the Markdown text (outside its fenced code): a line of cells
// over a line of dashes, then the rows up to the first line that is no row.
std::vector<Table> markdown_tables(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    const std::regex delimiter(R"(^\s*\|?(\s*:?-+:?\s*\|)+\s*:?-*:?\s*$)");
    std::vector<Table> tables;
    bool fenced = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("```", 0) == 0)
            fenced = !fenced;
        if (fenced || i + 1 >= lines.size() || trim(lines[i]).rfind('|', 0) != 0
            || !std::regex_match(lines[i + 1], delimiter))
            continue;
        Table t;
        t.header = cells_of(lines[i]);
        for (i += 2; i < lines.size() && trim(lines[i]).rfind('|', 0) == 0; ++i)
            ++t.rows;
        tables.push_back(t);
    }
    return tables;
}

std::string plain_text(std::string html)
{
    html = std::regex_replace(html, std::regex("<[^>]*>"), "");
    for (const auto& [entity, c] : { std::pair { "&lt;", "<" }, { "&gt;", ">" }, { "&quot;", "\"" }, { "&#39;", "'" },
                                      { "&amp;", "&" } })
        html = std::regex_replace(html, std::regex(entity), c);
    return html;
}

// What stands inside each element `tag` of `html` (attributes allowed), in order.
std::vector<std::string> inside_each(const std::string& html, const std::string& tag)
{
    std::vector<std::string> found;
    const std::string close = "</" + tag + ">";
    for (size_t at = 0; (at = html.find("<" + tag, at)) != std::string::npos;) {
        const size_t name_end = at + 1 + tag.size();
        if (name_end >= html.size() || (html[name_end] != '>' && html[name_end] != ' ')) {
            at = name_end;  // a longer name: <thead> is no <th>
            continue;
        }
        const size_t from = html.find('>', name_end) + 1;
        const size_t to = html.find(close, from);
        if (from == 0 || to == std::string::npos)
            break;
        found.push_back(html.substr(from, to - from));
        at = to + close.size();
    }
    return found;
}

} // namespace

// The guide's tables (the pads, the knobs, the composer's instructions) are
// tables of the page, with their headings and every row; no line of bars is
// left as text.
TEST(HostGuide, EveryTableOfTheGuideIsATableOfThePage)
{
    const std::vector<Table> tables = markdown_tables(text_of(fs::path(QUORVEL_SOURCE_DIR) / "docs" / "guide.md"));
    ASSERT_GE(tables.size(), 3u) << "the pads, the knobs and the composer's instructions";
    const fs::path page = build_page("guide_tables");
    ASSERT_TRUE(fs::is_regular_file(page));
    const std::string html = text_of(page);

    const std::vector<std::string> html_tables = inside_each(html, "table");
    ASSERT_EQ(html_tables.size(), tables.size());
    for (size_t t = 0; t < tables.size(); ++t) {
        SCOPED_TRACE("table " + std::to_string(t + 1) + ": " + tables[t].header.front());
        std::vector<std::string> header;
        for (const std::string& th : inside_each(html_tables[t], "th"))
            header.push_back(plain_text(th));
        EXPECT_EQ(header, tables[t].header);
        const std::vector<std::string> body = inside_each(html_tables[t], "tbody");
        ASSERT_EQ(body.size(), 1u);
        const std::vector<std::string> rows = inside_each(body[0], "tr");
        EXPECT_EQ(rows.size(), tables[t].rows);
        for (const std::string& row : rows)
            EXPECT_EQ(inside_each(row, "td").size(), header.size()) << row;
    }
    // Outside the page's code blocks no line starts with a bar.
    std::string text = html;
    for (const std::string& code : inside_each(html, "pre"))
        text.replace(text.find(code), code.size(), "");
    std::stringstream lines(text);
    for (std::string l; std::getline(lines, l);)
        EXPECT_NE(plain_text(l).rfind('|', 0), 0u) << l;
}

TEST(HostGuide, EveryLinkAndPictureOfThePageResolvesWithinItsFolder)
{
    const fs::path page = build_page("guide_checked");
    ASSERT_TRUE(fs::is_regular_file(page));
    const std::string html = text_of(page);
    const std::vector<std::string> ids = values_of(html, "id");
    const std::set<std::string> id_set(ids.begin(), ids.end());
    EXPECT_EQ(id_set.size(), ids.size()) << "two elements share an id";

    const fs::path folder = page.parent_path();
    const fs::path root = fs::weakly_canonical(folder);
    std::set<std::string> linked;
    auto check = [&](const std::string& target, bool picture) {
        SCOPED_TRACE(target);
        // Read where no network is: nothing outside the page's folder.
        EXPECT_EQ(target.find("://"), std::string::npos);
        EXPECT_NE(target.rfind("mailto:", 0), 0u);
        const size_t hash = target.find('#');
        const std::string file = target.substr(0, hash);
        const std::string fragment = hash == std::string::npos ? "" : target.substr(hash + 1);
        if (file.empty()) {
            EXPECT_FALSE(picture);
            EXPECT_TRUE(id_set.count(fragment)) << "no heading has the id " << fragment;
            return;
        }
        const fs::path resolved = fs::weakly_canonical(folder / file);
        EXPECT_EQ(resolved.string().rfind(root.string() + "/", 0), 0u) << "outside the page's folder";
        ASSERT_TRUE(fs::is_regular_file(resolved));
        EXPECT_GT(fs::file_size(resolved), 0u);
        EXPECT_TRUE(fragment.empty()) << "a fragment into another file";
        if (picture)
            EXPECT_EQ(text_of(resolved).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << "not a PNG picture";
        linked.insert(fs::relative(resolved, root).generic_string());
    };
    const std::vector<std::string> links = values_of(html, "href");
    const std::vector<std::string> pictures = values_of(html, "src");
    for (const auto& l : links)
        check(l, false);
    for (const auto& p : pictures)
        check(p, true);
    EXPECT_GE(pictures.size(), 4u) << "the editor is shown";

    // What the guide ships, it uses; and the sections the program opens exist.
    for (const std::string& shipped : files_under(folder / "pictures"))
        EXPECT_TRUE(linked.count("pictures/" + shipped)) << "pictures/" << shipped << " is not shown in the guide";
    for (const std::string& shipped : files_under(folder / "examples"))
        EXPECT_TRUE(linked.count("examples/" + shipped)) << "examples/" << shipped << " is not linked from the guide";
    EXPECT_TRUE(id_set.count(composer_guide_section)) << "the composer's documentation opens #" << composer_guide_section;
}

TEST(HostGuide, EachBuiltBundleCarriesThePageAndWhatItLinks)
{
    const fs::path built = QUORVEL_GUIDE_DIR;
    const std::set<std::string> files = files_under(built);
    ASSERT_TRUE(files.count("guide.html"));
    EXPECT_EQ(text_of(built / "guide.html"), text_of(build_page("guide_compared"))) << "the build's page is not the guide's";
    for (const std::string& bundle : { durivu, synth }) {
        SCOPED_TRACE(bundle);
        const fs::path in_bundle = fs::path(bundle) / "Contents" / "Resources" / "guide";
        EXPECT_EQ(files_under(in_bundle), files);
        for (const std::string& f : files)
            EXPECT_EQ(text_of(in_bundle / f), text_of(built / f)) << f;
    }
}
