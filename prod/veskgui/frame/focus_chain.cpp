/*
 * Flattens the window trees of the panes into a list of keyboard stops and picks the neighbour of
 * the focused one. focus_chain() builds the list; next_in_focus_chain() searches it from the focus
 * up through its parents and wraps at both ends. Neither keeps state, so a list built before
 * windows change is out of date.
 */
#include "prod/veskgui/frame/focus_chain.h"

#include <wx/control.h>
#include <wx/window.h>

#include <utility>

namespace QV {
namespace VESKGUI {

namespace {

bool usable(const wxWindow* window)
{
    return window->IsShown() && window->IsEnabled();
}

} // namespace

std::vector<wxWindow*> focus_chain(const std::vector<wxWindow*>& panes)
{
    std::vector<wxWindow*> chain;
    for (wxWindow* pane : panes) {
        if (!pane || !usable(pane))
            continue;
        // Depth first, children in their order, walked with a stack of (window, next child).
        std::vector<std::pair<wxWindow*, size_t>> stack{{pane, 0}};
        while (!stack.empty()) {
            wxWindow* window = stack.back().first;
            const wxWindowList& children = window->GetChildren();
            if (stack.back().second >= children.size()) {
                stack.pop_back();
                continue;
            }
            // The child index moves on before the push below, which may reallocate the stack.
            wxWindow* child = children[stack.back().second++];
            if (!child || !usable(child) || child->IsTopLevel())
                continue;
            const bool control = dynamic_cast<wxControl*>(child) != nullptr;
            if (control || child->GetChildren().empty()) {
                if (child->AcceptsFocusFromKeyboard())
                    chain.push_back(child);
                continue;
            }
            stack.push_back({child, 0});
        }
    }
    return chain;
}

wxWindow* next_in_focus_chain(const std::vector<wxWindow*>& chain, const wxWindow* focus, bool forward)
{
    if (chain.empty())
        return nullptr;
    const size_t count = chain.size();
    // Going upwards lets focus inside a composite control find that control. With three windows,
    // back from index 0 gives (0 + 3 - 1) % 3 = 2; adding count first keeps the unsigned index
    // from wrapping.
    for (const wxWindow* at = focus; at; at = at->GetParent())
        for (size_t i = 0; i < count; ++i)
            if (chain[i] == at)
                return chain[forward ? (i + 1) % count : (i + count - 1) % count];
    return forward ? chain.front() : chain.back();
}

} // namespace VESKGUI
} // namespace QV
