// Where the Cg runtime compiles and links its programs, as a host may choose it.
#ifndef HWRENDER_CG_CG_LINK_CONTEXT_H
#define HWRENDER_CG_CG_LINK_CONTEXT_H

namespace QV {
namespace CGRT {

// Where programs are compiled and linked: in the current context unless the host lends one.
// The driver keeps its compiler's tables for as long as a context that compiled anything
// lives, several megabytes that a drawing context holding its programs for long would keep
// for good; a context of its own that shares the drawing one's objects can go once the
// programs of the moment are linked.
class Link_context {
public:
    virtual ~Link_context() = default;
    // Makes the linking context current; false, and nothing changed, when the programs are
    // to be linked in the context current now.
    virtual bool enter() = 0;
    // Makes current again the context that was when enter() succeeded.
    virtual void leave() = 0;
    // Lets the linking context go until the next enter() makes it again.
    virtual void release() = 0;
};

// Null links in the current context again. The context is the host's; it stays its until
// replaced.
void set_link_context(Link_context* context);
Link_context* get_link_context();
// The host's linking context may go: the programs wanted now are linked.
void release_link_context();

} // namespace CGRT
} // namespace QV

#endif
