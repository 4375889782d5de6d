/*
 * Answers questions about the innermost open element and its ancestors by comparing type name
 * strings. A matching name is what permits the static_cast to a concrete class, so such a class
 * needs a type name of its own. check_stack and check_for_technique_core go through top_type_name,
 * which folds an empty stack and an entry without object into one null result; check_stack can
 * then pass a mismatch on to the log functions here.
 */
#include "impexp/collada/impdae_element_stack.h"

#include "impexp/collada/impdae_scene_tracker.h"

namespace QV {
namespace COLLADA {

Collada* Element_stack::get_root() const
{
    if (m_entries.empty() || !m_entries.front() ||
        m_entries.front()->get_type_name() != Collada::type_name())
        return nullptr;
    return static_cast<Collada*>(m_entries.front().get());
}

const std::string* top_type_name(const Element_stack& stack)
{
    if (stack.empty() || !stack.top())
        return nullptr;
    return &stack.top()->get_type_name();
}

bool is_inside(const Element_stack& stack, const std::string& type_name)
{
    // An entry without object is skipped and does not end the search, so ancestors below it are
    // still found. The top entry itself counts as well.
    const std::vector<Element_ptr>& entries = stack.entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (*it && (*it)->get_type_name() == type_name)
            return true;
    return false;
}

bool check_stack(const Element_stack& stack, const Scene_tracker& tracker,
                 const std::string& type_name, bool report)
{
    const std::string* found = top_type_name(stack);
    if (found && *found == type_name)
        return true;
    // A found element supplies its own tracker. Without one the caller's tracker is used, and the
    // message tells an empty stack, "(none)", from an entry without object, "(refused)".
    if (report)
        report_unexpected_element(found ? stack.top()->get_scene_tracker() : tracker, type_name,
                                  found ? *found : std::string(stack.empty() ? "(none)" : "(refused)"));
    return false;
}

void report_unexpected_element(const Scene_tracker& tracker, const std::string& expected,
                               const std::string& found)
{
    dae_log(tracker, DAE_ERROR, 16,
            "Expected an element of type \"%s\" but found an element of type \"%s\" instead.",
            expected.c_str(), found.c_str());
}

void report_invalid_attribute(const Scene_tracker& tracker, const std::string& type_name,
                              const char* attribute)
{
    // A null pointer for %s is undefined behaviour, so a null attribute is logged as an empty
    // string.
    dae_log(tracker, DAE_WARNING, 26, "Don't know how to handle unknown attribute of %s: \"%s\"",
            type_name.c_str(), attribute ? attribute : "");
}

void report_invalid_attribute(const Scene_tracker& tracker, const Element_ptr& element,
                              const char* attribute)
{
    report_invalid_attribute(tracker, element ? element->get_type_name() : std::string(),
                             attribute);
}

bool check_for_technique_core(const Element_stack& stack)
{
    static const char* const core[] = {"extra",          "source",           "light",
                                       "optics",         "imager",           "force_field",
                                       "physics_material", "physics_scene",  "rigid_body",
                                       "rigid_constraint", "instance_rigid_body",
                                       "bind_material"};
    const std::string* name = top_type_name(stack);
    if (!name)
        return false;
    for (const char* type : core)
        if (*name == type)
            return true;
    return false;
}

} // namespace COLLADA
} // namespace QV
