// The product's layers as its includes draw them: the processor on top, the
// instance layer under the hub, and no circle of includes wider than the hub's
// own three files (bindings, timer and manager call each other by design).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const product_folders[] = { "libs", "tuning", "instance", "pitch", "plots", "compose",
                                        "sound",  "net",    "hub",      "pages", "plugin", "tools" };

bool Is_source(const fs::path& p)
{
    const std::string e = p.extension().string();
    return e == ".h" || e == ".cpp" || e == ".def";
}

// A source and its header are one file of the drawing: "hub/com" for both.
std::string Node_of(const std::string& path)
{
    const fs::path p(path);
    return (p.parent_path() / p.stem()).generic_string();
}

struct Include_graph {
    std::set<std::string> files;                          // paths from the source root
    std::map<std::string, std::vector<std::string>> includes;  // file -> files it includes
};

Include_graph Read_graph()
{
    const fs::path root(QUORVEL_SOURCE_DIR);
    Include_graph g;
    for (const char* folder : product_folders)
        for (const auto& e : fs::recursive_directory_iterator(root / folder))
            if (e.is_regular_file() && Is_source(e.path()))
                g.files.insert(e.path().lexically_relative(root).generic_string());
    const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
    for (const std::string& f : g.files) {
        std::ifstream in(root / f);
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (!std::regex_search(line, m, include))
                continue;
            const std::string named = m[1];
            // As the build finds them: from the root, beside the file, or in libs/.
            for (const fs::path& c : { fs::path(named), fs::path(f).parent_path() / named, fs::path("libs") / named }) {
                const std::string p = c.lexically_normal().generic_string();
                if (g.files.count(p) != 0) {
                    g.includes[f].push_back(p);
                    break;
                }
            }
        }
    }
    return g;
}

// The circles of the drawing: its strongly connected parts of more than one file.
std::vector<std::vector<std::string>> Circles(const Include_graph& g)
{
    std::map<std::string, std::set<std::string>> edges;
    for (const std::string& f : g.files)
        edges[Node_of(f)];
    for (const auto& [from, list] : g.includes)
        for (const std::string& to : list)
            if (Node_of(from) != Node_of(to))
                edges[Node_of(from)].insert(Node_of(to));

    std::map<std::string, int> index, low;
    std::set<std::string> on_stack;
    std::vector<std::string> stack;
    std::vector<std::vector<std::string>> circles;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        on_stack.insert(v);
        for (const std::string& w : edges[v]) {
            if (index.count(w) == 0) {
                visit(w);
                low[v] = std::min(low[v], low[w]);
            } else if (on_stack.count(w) != 0) {
                low[v] = std::min(low[v], index[w]);
            }
        }
        if (low[v] != index[v])
            return;
        std::vector<std::string> part;
        std::string w;
        do {
            w = stack.back();
            stack.pop_back();
            on_stack.erase(w);
            part.push_back(w);
        } while (w != v);
        if (part.size() > 1)
            circles.push_back(part);
    };
    for (const auto& [v, unused] : edges)
        if (index.count(v) == 0)
            visit(v);
    return circles;
}

std::string Folder_of(const std::string& path)
{
    return path.substr(0, path.find('/'));
}

} // namespace

TEST(Layers, NoFileIncludesALayerAboveItsOwn)
{
    const Include_graph g = Read_graph();
    ASSERT_GT(g.files.size(), 150u) << "the sources were not found under " << QUORVEL_SOURCE_DIR;
    // What each folder must never include. The plots stand partly on the hub
    // (their windows and hooks), the temperament engine keeps the link's table
    // of peers: those are not forbidden.
    const std::map<std::string, std::set<std::string>> never = {
        { "libs", { "tuning", "instance", "pitch", "plots", "compose", "sound", "net", "hub", "pages", "plugin", "tools" } },
        { "tuning", { "instance", "pitch", "plots", "compose", "sound", "hub", "pages", "plugin", "tools" } },
        { "instance", { "pitch", "plots", "compose", "sound", "net", "hub", "pages", "plugin", "tools" } },
        { "pitch", { "hub", "pages", "plugin", "tools" } },
        { "compose", { "hub", "pages", "plugin", "tools" } },
        { "sound", { "hub", "pages", "plugin", "tools" } },
        { "net", { "hub", "pages", "plugin", "tools" } },
        { "plots", { "pages", "plugin", "tools" } },
        { "hub", { "plugin", "tools" } },
        { "pages", { "plugin", "tools" } },
        { "tools", { "plugin" } },
    };
    std::ostringstream wrong;
    for (const auto& [from, list] : g.includes)
        for (const std::string& to : list) {
            const auto rule = never.find(Folder_of(from));
            if (rule != never.end() && rule->second.count(Folder_of(to)) != 0)
                wrong << from << " includes " << to << '\n';
        }
    EXPECT_EQ(wrong.str(), "");
}

TEST(Layers, NoCircleOfIncludesIsWiderThanThreeFiles)
{
    const Include_graph g = Read_graph();
    std::ostringstream wide;
    for (std::vector<std::string> c : Circles(g)) {
        if (c.size() <= 3)
            continue;
        std::sort(c.begin(), c.end());
        wide << c.size() << " files:";
        for (const std::string& f : c)
            wide << ' ' << f;
        wide << '\n';
    }
    EXPECT_EQ(wide.str(), "");
}
