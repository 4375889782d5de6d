/*
 * Creates the one test renderer on first request, then reuses it.
 */
#include "preview/renderer/vesk_test_renderer.h"

namespace QV {
namespace VRENDER {

Vesk_test_renderer& Vesk_test_renderer::get_singleton()
{
    static Vesk_test_renderer renderer;
    return renderer;
}

} // namespace VRENDER
} // namespace QV
