// The interface of the toolbox's shader search engines.
//
// search() takes the keywords in its vector and, after a search, leaves the result names
// there. Engines keep every configuration key they are given.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_TVPANEL_SEARCH_DB_IF_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_TVPANEL_SEARCH_DB_IF_H

#include "base/attr/dict/dictionary.h"

#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {

class Vexplore_abstract_item_model;

// The bool setting (written "1" or "0") that makes the direct search case sensitive.
extern const char* const VEXPLORE_SEARCH_CASE_SENSITIVE_KEY;

class Vexplore_tvpanel_search_db_if
{
public:
    virtual ~Vexplore_tvpanel_search_db_if() {}
    virtual void set_tree_model_ref(Vexplore_abstract_item_model* model) = 0;
    virtual Vexplore_abstract_item_model* peek_tree_model_ref() = 0;
    // Whether a tree model is set; no index is built.
    virtual bool reset_db() = 0;
    // Both return the number of keys that were new in the receiving dictionary.
    virtual int set_configuration(const CONT::Dictionary& configuration) = 0;
    virtual int get_configuration(CONT::Dictionary& configuration) = 0;
    virtual int search(std::vector<std::string>& keywords_in_results_out, int max_results,
                       bool exact, bool match_all) = 0;
    virtual const std::vector<std::string>& peek_result() = 0;
    virtual void clear() = 0;
    virtual void add_to_result_vec(const std::string& name) = 0;
    virtual std::string to_string() = 0;
};

// What the two engines share: the model, the results and the configuration.
class Vexplore_shader_db_search_base : public Vexplore_tvpanel_search_db_if
{
public:
    Vexplore_shader_db_search_base();
    void set_tree_model_ref(Vexplore_abstract_item_model* model) override { m_model = model; }
    Vexplore_abstract_item_model* peek_tree_model_ref() override { return m_model; }
    bool reset_db() override { return m_model != nullptr; }
    int set_configuration(const CONT::Dictionary& configuration) override;
    int get_configuration(CONT::Dictionary& configuration) override;
    const std::vector<std::string>& peek_result() override { return m_results; }
    void clear() override { m_results.clear(); }

protected:
    Vexplore_abstract_item_model* m_model;
    std::vector<std::string> m_results;
    CONT::Dictionary m_configuration;
};

} // namespace VEXPLORE
} // namespace QV

#endif
