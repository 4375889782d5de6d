/*
 * Checks the two shader search engines and the factory that makes them by name. The first engine
 * walks a tree model and the second reads class names from a library, so each needs its source set
 * before a search can find anything. A search takes its keywords in a vector and overwrites that
 * same vector with the names found, which is why the tests copy the keywords first and then
 * compare the copy. Most checks run from tables that pin down the order of the results, repeated
 * names, limits and letter case.
 */
#include "prod/veskgui/itemview/vexplore_default_tree_model.h"
#include "prod/veskgui/itemview/vexplore_shader_db_direct_search.h"
#include "prod/veskgui/itemview/vexplore_shader_db_graphlib_search.h"
#include "prod/veskgui/itemview/vexplore_shader_db_search_engine_factory.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {
namespace {

using VWXHELPER::TESTING::Facade_capture;
typedef std::vector<std::string> Names;

// Appends one row under parent and returns its index, so that a caller can nest further rows below
// it. The row exists before its name and type are set; the type "directory" is what makes it a
// folder that a search must not return.
Vexplore_model_index add(Vexplore_default_tree_model& model, const Vexplore_model_index& parent,
                         const std::string& name, bool folder = false)
{
    Vexplore_model_index index;
    Vexplore_standard_item* item = model.append_row_element_n_peek_data(parent, index);
    item->set_display_name(name);
    item->set_nodetype_id(folder ? "directory" : "node_class");
    return index;
}

// root: noise/ (Noise3d), other/ (Noise3d, Marble_noise), Wood
struct Tree {
    // The rows are laid out for the limit cases. In tree order, the matches for "noise" are the
    // folder noise, Noise3d, Noise3d again and Marble_noise.
    Tree()
    {
        const Vexplore_model_index root = model.get_root();
        const Vexplore_model_index noise = add(model, root, "noise", true);
        add(model, noise, "Noise3d");
        const Vexplore_model_index other = add(model, root, "other", true);
        add(model, other, "Noise3d");
        add(model, other, "Marble_noise");
        add(model, root, "Wood");
    }
    Vexplore_default_tree_model model;
};

TEST(Vexplore_shader_db_direct_search, shaders_once_each_folders_never)
{
    struct Case {
        Names keywords;
        int max_results;
        const char* case_sensitive; // the setting's text, null when not set
        Names results;
    };
    // A limit of -1 means no limit. Keywords of one character are skipped: "a" alone finds nothing
    // although Marble_noise contains it, and "x" does not keep Wood out. The keywords that remain
    // must all occur in the name, so "NOISE" with "3D" leaves out Marble_noise.
    const Case cases[] = {
        {{"noise"}, -1, nullptr, {"Noise3d", "Marble_noise"}},
        {{"noise"}, -1, "1", {"Marble_noise"}},
        {{"Noise"}, -1, "1", {"Noise3d"}},
        {{"noise"}, -1, "yes", {"Noise3d", "Marble_noise"}}, // neither "1" nor "0": false
        // The limit counts the folder found first, so no name comes back.
        {{"noise"}, 1, nullptr, {}},
        {{"noise"}, 2, nullptr, {"Noise3d"}},
        {{"noise"}, 3, nullptr, {"Noise3d"}},  // the repeated name also counts
        {{"noise"}, 0, nullptr, {}},
        {{"a"}, -1, nullptr, {}},
        {{"NOISE", "3D"}, -1, nullptr, {"Noise3d"}},
        {{"wood", "x"}, -1, nullptr, {"Wood"}},
        {{}, -1, nullptr, {}},
    };
    for (const Case& c : cases) {
        Tree tree;
        // A new engine for each case, so that the case setting of one row cannot reach the next.
        Vexplore_shader_db_direct_search engine;
        engine.set_tree_model_ref(&tree.model);
        // A null text leaves the setting out altogether, which tests the default: letter case is
        // ignored.
        if (c.case_sensitive) {
            CONT::Dictionary settings;
            settings.insert(VEXPLORE_SEARCH_CASE_SENSITIVE_KEY,
                            CONT::Dictionary_value(std::string(c.case_sensitive)));
            engine.set_configuration(settings);
        }
        Names io = c.keywords;
        const int count = engine.search(io, c.max_results, false, false);
        // The empty keyword list needs its own branch, since keywords[0] would read past its end.
        const std::string what = (c.keywords.empty() ? std::string() : c.keywords[0]) +
                                 " max " + std::to_string(c.max_results);
        EXPECT_EQ(io, c.results) << what;
        EXPECT_EQ(count, static_cast<int>(c.results.size())) << what;
        EXPECT_EQ(engine.peek_result(), c.results) << what;
    }
}

TEST(Vexplore_shader_db_direct_search, text_form_configuration_and_model)
{
    Tree tree;
    Vexplore_shader_db_direct_search engine;
    EXPECT_FALSE(engine.reset_db());
    Names io{"noise"};
    EXPECT_EQ(engine.search(io, -1, false, false), 0); // no tree: nothing found
    EXPECT_EQ(engine.to_string(), "Vexplore_shader_db_direct_search::to_string: no search result.");
    engine.set_tree_model_ref(&tree.model);
    EXPECT_TRUE(engine.reset_db());
    EXPECT_EQ(engine.peek_tree_model_ref(), &tree.model);
    // The vector is filled again because an earlier search may have changed it.
    io = {"noise"};
    engine.search(io, -1, false, false);
    // This engine takes no names from outside: the text below still counts two shaders. The
    // library engine does accept them.
    engine.add_to_result_vec("ignored");
    EXPECT_EQ(engine.to_string(), "Vexplore_shader_db_direct_search::to_string: "
                                  "found # of shaders = 2\nNoise3d\nMarble_noise\n");
    engine.clear();
    EXPECT_TRUE(engine.peek_result().empty());

    CONT::Dictionary in;
    in.insert("unrelated::key", CONT::Dictionary_value(7));
    in.insert(VEXPLORE_SEARCH_CASE_SENSITIVE_KEY, CONT::Dictionary_value(true));
    // Only the known key is counted, so two entries give 1. The unrelated key is stored all the
    // same: get_configuration adds both to the one already present, which makes three. Values read
    // back as text, true as "1" and 7 as "7".
    EXPECT_EQ(engine.set_configuration(in), 1);
    CONT::Dictionary out;
    out.insert("present", CONT::Dictionary_value(1));
    EXPECT_EQ(engine.get_configuration(out), 2);
    EXPECT_EQ(out.size(), 3u);
    EXPECT_EQ(out.find(VEXPLORE_SEARCH_CASE_SENSITIVE_KEY)->second.get_text(), "1");
    EXPECT_EQ(out.find("unrelated::key")->second.get_text(), "7");
}

// Texture2d is in both lists to show that repeated names are kept, and the empty name is there to
// show that it is left out.
class Library : public Vexplore_shader_class_library_if
{
public:
    std::vector<std::string> get_kvd_class_names() const override
    {
        return {"Texture2d", "Texture3d", "Marble", ""};
    }
    std::vector<std::string> get_ambrel_class_names() const override
    {
        return {"Texture2d", "Brick"};
    }
};

TEST(Vexplore_shader_db_graphlib_search, class_names_against_keywords)
{
    struct Case {
        Names keywords;
        bool exact;
        bool match_all;
        Names results;
    };
    // Results list the first set of names before the second. Without exact, a keyword may occur
    // anywhere in any letter case, and here a single character such as "a" does count. With exact,
    // the whole name must agree in letter case too, so "texture2d" finds nothing.
    const Case cases[] = {
        {{"tex", "2d"}, false, true, {"Texture2d", "Texture2d"}},
        {{"tex", "2d"}, false, false, {"Texture2d", "Texture3d", "Texture2d"}},
        {{"a"}, false, false, {"Marble"}},
        {{"texture2d"}, true, false, {}},
        {{"Texture2d"}, true, false, {"Texture2d", "Texture2d"}},
        {{"Texture2d", "3d"}, true, false, {"Texture2d", "Texture2d"}},
        // The first keyword counts; a later one that occurs but is not the whole name keeps it.
        {{"Marble", "arb"}, true, true, {"Marble"}},
        // The first keyword occurs but is not the whole name; the second cannot set the flag.
        {{"arb", "Marble"}, true, true, {}},
        {{"Marble", "zz"}, true, true, {}},
        {{""}, false, false, {"Texture2d", "Texture3d", "Marble", "Texture2d", "Brick"}},
        {{}, false, false, {}},
        {{"BRICK"}, false, true, {"Brick"}},
    };
    Library library;
    for (const Case& c : cases) {
        Vexplore_shader_db_graphlib_search engine;
        engine.set_library_ref(&library);
        Names io = c.keywords;
        // The limit passed is 1, yet several rows expect more names than that: this engine does
        // not cut its results at the limit.
        const int count = engine.search(io, 1, c.exact, c.match_all);
        const std::string what = (c.keywords.empty() ? std::string("-") : c.keywords[0]) +
                                 (c.exact ? " exact" : "") + (c.match_all ? " all" : "");
        EXPECT_EQ(count, static_cast<int>(c.results.size())) << what;
        EXPECT_EQ(io, c.results) << what;
    }
}

TEST(Vexplore_shader_db_graphlib_search, without_a_library_warns_and_leaves_the_keywords)
{
    Vexplore_shader_db_graphlib_search engine;
    Facade_capture log;
    Names io{"tex"};
    EXPECT_EQ(engine.search(io, -1, false, false), 0);
    // Unlike a search that runs, one without a library leaves the keywords where they were.
    EXPECT_EQ(io, Names{"tex"});
    EXPECT_EQ(log.take(), "Warn: Vexplore_shader_db_graphlib_search::search: "
                          "no Veskgui_library_manager resident.\n");
    engine.add_to_result_vec("Brick");
    EXPECT_EQ(engine.peek_result(), Names{"Brick"});
    EXPECT_EQ(engine.to_string(), "NIN");
}

TEST(Vexplore_shader_db_search_engine_factory, makes_engines_by_exact_name)
{
    CONT::Dictionary settings;
    settings.insert(VEXPLORE_SEARCH_CASE_SENSITIVE_KEY, CONT::Dictionary_value(true));
    auto direct = get_shader_db_search_engine("Vexplore_shader_db_direct_search", settings);
    // A fatal check, because the pointer is used right after it.
    ASSERT_NE(dynamic_cast<Vexplore_shader_db_direct_search*>(direct.get()), nullptr);
    CONT::Dictionary out;
    direct->get_configuration(out);
    EXPECT_EQ(out.find(VEXPLORE_SEARCH_CASE_SENSITIVE_KEY)->second.get_text(), "1");
    auto graphlib = get_shader_db_search_engine("Vexplore_shader_db_graphlib_search", settings);
    EXPECT_NE(dynamic_cast<Vexplore_shader_db_graphlib_search*>(graphlib.get()), nullptr);

    Facade_capture log;
    // The name must agree exactly: a short form, another letter case, a trailing space and an
    // empty name all give null and one logged error. Each round expects only its own message, so
    // take() must also empty the capture.
    for (const char* name : {"direct", "vexplore_shader_db_direct_search",
                             "Vexplore_shader_db_direct_search ", ""}) {
        EXPECT_EQ(get_shader_db_search_engine(name, settings), nullptr) << name;
        EXPECT_EQ(log.take(), std::string("Error: Error! get_shader_db_search_engine:no such "
                                          "shader db search engine [") +
                                  name + "]\n");
    }
}

} // namespace
} // namespace VEXPLORE
} // namespace QV
