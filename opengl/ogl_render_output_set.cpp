/*
 * Groups colour, depth and stencil outputs into framebuffer parts, each with as many colour slots
 * as the context has colour attachments. A requested list of params is weakened step by step until
 * the render context supports it, then added output by output. A colour output takes the first
 * free slot, and a new part is opened when all slots are full; depth and stencil targets are
 * shared by the parts. Maps keyed by a running index lead from a colour output to its part and
 * attachment point, which readback relies on. create must come before adding outputs, and activate
 * binds one part at a time.
 */
#include "opengl/ogl_render_output_set.h"

#include "opengl/ext/ogl_log.h"
#include "opengl/ogl_buffer_resize.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_render_output.h"

#include <algorithm>

namespace QV {
namespace OPENGL {

namespace {

typedef HWLIB::Hw_render_output_param Param;
typedef HWLIB::Component C;

// Each row lists the steps adapt takes at one fallback level. Short rows are padded with zeros,
// which are skipped. Every row begins with step 1, and step 2 depends on that.
const int fallbacks[10][5] = {{1}, {1, 2}, {1, 3}, {1, 4}, {1, 4, 5},
                              {1, 2, 3}, {1, 2, 4}, {1, 2, 4, 5}, {1, 2, 3, 4}, {1, 2, 3, 4, 5}};

// The order of the params is kept, so two lists are equal only if they hold the same signatures in
// the same order.
std::vector<std::int32_t> signatures(const std::vector<Param>& params)
{
    std::vector<std::int32_t> out;
    for (const Param& p : params)
        out.push_back(p.get_signature());
    return out;
}

// Relies on the component types being declared in ascending order. A format without components
// gives NONE.
C::Type largest_type(const HWLIB::Hw_pixmap_format& format)
{
    C::Type largest = C::NONE;
    for (const C& c : format.get_info().components)
        if (c.type > largest)
            largest = c.type;
    return largest;
}

// Gives the whole list one filter, width and sample count, since a set accepts only outputs that
// agree on them. Any other filter beats FILTER_FAST whatever the sample counts; between equals the
// higher count wins. For example, FILTER_FAST with 8 samples followed by another filter with 4
// ends as that other filter with 4 samples everywhere. The list must not be empty.
void unify_sampling(std::vector<Param>& list)
{
    int filter = list[0].filter;
    float width = list[0].filter_width;
    float samples = list[0].samples;
    for (size_t i = 1; i < list.size(); ++i) {
        const Param& p = list[i];
        if (p.filter != HWLIB::FILTER_FAST) {
            if (p.samples > samples || filter == HWLIB::FILTER_FAST) {
                filter = p.filter;
                width = p.filter_width;
                samples = p.samples;
            }
        } else if (filter == HWLIB::FILTER_FAST && p.samples > samples) {
            width = p.filter_width;
            samples = p.samples;
        }
    }
    for (Param& p : list) {
        p.filter = filter;
        p.filter_width = width;
        p.samples = samples;
    }
}

void adapt(std::vector<Param>& list, int step)
{
    switch (step) {
    case 1:
        unify_sampling(list);
        break;
    case 2:
        // Looking at the first entry is enough, because step 1 has already given all entries the
        // same filter.
        if (list[0].filter == HWLIB::FILTER_FAST)
            for (Param& p : list) {
                p.samples = 1.0f;
                p.filter_width = 1.0f;
            }
        break;
    case 3:
        for (Param& p : list) {
            const HWLIB::Hw_pixmap_format format(p.format);
            if (format.get_info().intent != HWLIB::Hw_pixmap_format::COLOR)
                continue;
            const C::Type type = largest_type(format);
            // Widens a colour format to full RGB, or RGBA if it had alpha, in its largest
            // component type. A format with only a red component, for instance, becomes an RGB one
            // of the same type.
            std::vector<C> wanted = {{type, C::RED}, {type, C::GREEN}, {type, C::BLUE}};
            if (format.has_component_of_intent(C::ALPHA))
                wanted.push_back({type, C::ALPHA});
            const auto found = HWLIB::find_hardware_formats(wanted, HWLIB::Hw_pixmap_format::COLOR,
                                                            HWLIB::Hw_pixmap_format::UNCOMPRESSED, "");
            // With no matching hardware format the param keeps the format it had, so a step can
            // leave the list unchanged.
            if (!found.empty())
                p.format = found[0];
        }
        break;
    case 4:
        for (Param& p : list) {
            const HWLIB::Hw_pixmap_format format(p.format);
            if (format.get_info().intent != HWLIB::Hw_pixmap_format::COLOR)
                continue;
            // Unlike step 3, this keeps the same set of components and only lowers each of them to
            // 8 bits.
            std::vector<C> wanted = format.get_info().components;
            for (C& c : wanted)
                c.type = C::BIT8;
            const auto found = HWLIB::find_hardware_formats(wanted, HWLIB::Hw_pixmap_format::COLOR,
                                                            HWLIB::Hw_pixmap_format::UNCOMPRESSED, "");
            if (!found.empty())
                p.format = found[0];
        }
        break;
    case 5:
        for (Param& p : list) {
            // Depth and stencil formats fall back to one fixed format per intent; colour formats
            // pass through unchanged.
            switch (HWLIB::Hw_pixmap_format(p.format).get_info().intent) {
            case HWLIB::Hw_pixmap_format::DEPTH: p.format = HWLIB::PIXFMT_D24; break;
            case HWLIB::Hw_pixmap_format::STENCIL: p.format = HWLIB::PIXFMT_S8; break;
            case HWLIB::Hw_pixmap_format::DEPTH_STENCIL: p.format = HWLIB::PIXFMT_D24S8; break;
            default: break;
            }
        }
        break;
    default:
        break;
    }
}

// Gives null for an empty pointer, for an output of another class and for one whose creation
// failed, so callers need just one check.
std::shared_ptr<Ogl_rendertarget> target_of(const Ogl_render_output_set::Output_ptr& output)
{
    auto* ogl = dynamic_cast<Ogl_render_output*>(output.get());
    return ogl ? ogl->get_render_target() : nullptr;
}

} // namespace

Ogl_render_output_set::Ogl_render_output_set() : m_adapted_signature(0) { initialize(); }

Ogl_render_output_set::Ogl_render_output_set(HWLIB::Hw_rc* rc, const std::string& name)
    : Ogl_render_output_set()
{
    create(rc, name);
}

Ogl_render_output_set::~Ogl_render_output_set() { remove_all_outputs(); }

void Ogl_render_output_set::initialize()
{
    m_is_created = false;
    m_signature = 0;
    m_active_part = -1;
    m_last_output_index = -1;
    m_hw_rc = nullptr;
    m_max_part_outputs = 0;
    m_requested.clear();
}

bool Ogl_render_output_set::create(HWLIB::Hw_rc* rc, const std::string& name)
{
    initialize();
    m_hw_rc = static_cast<Ogl_rc*>(rc);
    remove_all_outputs();
    // initialize does not clear this list; entries left from an earlier use would make is_same_as
    // match a set that no longer exists.
    m_adapted.clear();
    m_name = name.empty() ? "[Unnamed output set]" : name;
    // The query needs a current GL context. Should it write nothing, the limit stays 0 and
    // add_output refuses colour outputs.
    GLint max = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &max);
    m_max_part_outputs = max;
    m_is_created = true;
    return true;
}

std::vector<Param> Ogl_render_output_set::get_compatible_params(const std::vector<Param>& params,
                                                                int level)
{
    if (level < 0 || level > 9 || params.empty())
        return {};
    // Each level starts again from the list passed in, so levels do not build on one another.
    // Level 5, for example, applies steps 1, 2 and 3 to the original params.
    std::vector<Param> list = params;
    for (int step : fallbacks[level])
        if (step)
            adapt(list, step);
    return list;
}

bool Ogl_render_output_set::create(const std::vector<Param>& params, HWLIB::Hw_rc* rc,
                                   const std::string& name)
{
    if (!create(rc, name))
        return false;
    // A set of no outputs draws nowhere; it is no answer to a request.
    if (params.empty())
        return false;
    std::vector<Param> working = params;
    m_signature = HWLIB::signature_sum(params);
    m_requested = signatures(params);
    // A set with this name skips the support query and the fallbacks, and its params are used
    // exactly as given.
    if (name != "Ogl_rc support test") {
        int level = 0;
        // The request itself is tried first, then levels 0 to 9. Level 10 yields an empty list,
        // which ends the loop after at most 11 queries and is treated as failure below.
        while (!working.empty() && !m_hw_rc->is_output_set_supported(working))
            working = get_compatible_params(params, level++);
        if (working.empty()) {
            OGL_DEBUG(REND, "Ogl_render_output_set::create(): Unable to add output.");
            remove_all_outputs();
            initialize();
            return false;
        }
    }
    m_adapted_signature = 0;
    m_adapted.clear();
    for (const Param& p : working) {
        if (!add_output(p)) {
            OGL_DEBUG(REND, "Ogl_render_output_set::create(): Unable to add output.");
            remove_all_outputs();
            initialize();
            return false;
        }
        // The sum is taken in unsigned arithmetic because signed overflow is undefined. It wraps
        // instead: 2147483647 plus 1 becomes -2147483648.
        m_adapted_signature = std::int32_t(std::uint32_t(m_adapted_signature) + std::uint32_t(p.get_signature()));
        m_adapted.push_back(p.get_signature());
    }
    m_requested = signatures(params);
    return true;
}

bool Ogl_render_output_set::meets_restrictions(const Param& p) const
{
    if (m_outputs.empty())
        return true;
    // m_outputs holds colour outputs only, and the first of them sets the size, sampling and
    // target kind for the rest. If it is 640 by 480 with 4 samples, a 640 by 480 output with 8
    // samples is refused.
    const Param& first = m_outputs.front()->get_param();
    if (p.width != first.width || p.height != first.height || p.samples != first.samples ||
        p.filter != first.filter || p.filter_width != first.filter_width ||
        p.target_kind != first.target_kind)
        return false;
    switch (p.output_type) {
    case Param::DEPTH: return !m_depth_output;
    case Param::STENCIL: return !m_stencil_output;
    case Param::DEPTH_STENCIL: return !m_depth_output && !m_stencil_output;
    default: return true;
    }
}

bool Ogl_render_output_set::add_output(const Param& param)
{
    if (!m_is_created) {
        OGL_DEBUG(REND, "attempting to add outputs to a non-created output set.");
        return false;
    }
    // A failure while building the output is not visible here; it shows as a null render target,
    // which the overload below rejects.
    return add_output(Output_ptr(new Ogl_render_output(param, m_hw_rc)));
}

bool Ogl_render_output_set::add_output(Output_ptr output)
{
    if (!output)
        return false;
    const Param& param = output->get_param();
    if (!m_is_created) {
        OGL_DEBUG(REND, "attempting to add outputs to a non-created output set.");
        return false;
    }
    if (!meets_restrictions(param)) {
        OGL_DEBUG(REND, "attempting to add an output that does not meet the set's "
                        "restrictionswhich are due to other outputs in the set.");
        return false;
    }
    std::shared_ptr<Ogl_rendertarget> target = target_of(output);
    if (!target) {
        OGL_DEBUG(REND, "Ogl_render_output_set::add_output(): Adding an incomplete output, this will fail.");
        return false;
    }
    switch (param.output_type) {
    case Param::COLOR: {
        // add_part makes as many slots as this limit. With none, the search below would open new
        // parts without end.
        if (m_max_part_outputs <= 0) {
            OGL_DEBUG(REND, "Ogl_render_output_set::add_output(): The context offers no colour attachment.");
            return false;
        }
        size_t part = 0;
        int slot = -1;
        // Parts are searched from the first one, and one is added once all are full. With a limit
        // of 8, the ninth colour output opens part 1 and takes its slot 0, which is again
        // GL_COLOR_ATTACHMENT0, while its running index is 8.
        for (;; ++part) {
            if (part == m_parts.size())
                add_part();
            std::vector<Output_ptr>& slots = m_parts[part].slots;
            for (size_t j = 0; j < slots.size(); ++j)
                if (!slots[j]) {
                    slot = int(j);
                    break;
                }
            if (slot >= 0)
                break;
        }
        m_parts[part].slots[size_t(slot)] = output;
        const unsigned point = GL_COLOR_ATTACHMENT0 + unsigned(slot);
        m_parts[part].framebuffer->attach_render_target(point, target);
        m_outputs.push_back(output);
        // The running index counts across parts and is the key of the maps below. They are filled
        // together, so an index found in one is present in the others.
        const int index = m_last_output_index + 1;
        m_index_of_output[output.get()] = index;
        m_output_at_index[index] = output;
        m_part_of_output[index] = int(part);
        m_attachment_of_output[index] = point;
        m_last_output_index = index;
        break;
    }
    case Param::DEPTH:
    case Param::STENCIL:
    case Param::DEPTH_STENCIL: {
        GLenum point = GL_DEPTH_ATTACHMENT;
        if (param.output_type == Param::DEPTH)
            m_depth_output = output;
        else if (param.output_type == Param::STENCIL) {
            m_stencil_output = output;
            point = GL_STENCIL_ATTACHMENT;
        } else {
            m_depth_stencil_output = output;
            point = GL_DEPTH_STENCIL_ATTACHMENT;
        }
        // Covers only the parts that exist now. Parts opened later pick up the stored output in
        // add_part, so depth and stencil can be added before or after the colour outputs.
        for (Part& part : m_parts)
            part.framebuffer->attach_render_target(point, target);
        break;
    }
    case Param::OTHER:
        for (Part& part : m_parts)
            part.framebuffer->attach_render_target(0, target);
        break;
    default:
        OGL_DEBUG(REND, "output type is undefined (bug).");
        return false;
    }
    m_signature = std::int32_t(std::uint32_t(m_signature) + std::uint32_t(param.get_signature()));
    return true;
}

bool Ogl_render_output_set::add_part()
{
    const std::string name = m_name + " [part " + std::to_string(m_parts.size()) + "]";
    Part part;
    part.framebuffer = std::make_shared<Ogl_framebuffer>(m_hw_rc, name.c_str());
    // A null entry marks a free slot. The limit is clamped at 0 because a negative value cast to
    // size_t would ask for an enormous vector.
    part.slots.assign(size_t(std::max(0, m_max_part_outputs)), nullptr);
    // Attaches the depth and stencil targets stored so far, so that a later part shares them with
    // the earlier ones.
    if (auto t = target_of(m_stencil_output))
        part.framebuffer->attach_render_target(GL_STENCIL_ATTACHMENT, t);
    if (auto t = target_of(m_depth_output))
        part.framebuffer->attach_render_target(GL_DEPTH_ATTACHMENT, t);
    if (auto t = target_of(m_depth_stencil_output))
        part.framebuffer->attach_render_target(GL_DEPTH_STENCIL_ATTACHMENT, t);
    m_parts.push_back(part);
    return true;
}

int Ogl_render_output_set::add_output(const Param& param, int count)
{
    if (!m_is_created) {
        OGL_DEBUG(REND, "attempted to add outputs to a set before calling 'create'.");
        return 0;
    }
    if (m_outputs.empty())
        return 0;
    // The new colour outputs are numbered consecutively from here. If the last one has index 2 and
    // count is 3, they get 3, 4 and 5, and the call returns 3.
    const int first = m_index_of_output[m_outputs.back().get()] + 1;
    for (int i = 0; i < count; ++i)
        if (!add_output(param))
            return 0;
    return first;
}

bool Ogl_render_output_set::remove_output(unsigned) { return false; }

bool Ogl_render_output_set::remove_all_outputs()
{
    // An active part is unbound first, so that the framebuffer stack names no part of
    // this set once the parts are gone.
    if (m_active_part >= 0 && size_t(m_active_part) < m_parts.size())
        m_parts[size_t(m_active_part)].framebuffer->unbind();
    m_parts.clear();
    m_depth_output.reset();
    m_stencil_output.reset();
    m_depth_stencil_output.reset();
    m_index_of_output.clear();
    m_output_at_index.clear();
    m_part_of_output.clear();
    m_attachment_of_output.clear();
    m_outputs.clear();
    m_active_part = -1;
    m_signature = 0;
    return true;
}

HWLIB::Output_names Ogl_render_output_set::get_output_names(int output_type) const
{
    HWLIB::Output_names names;
    for (const Output_ptr& o : m_outputs)
        if (o->get_param().output_type == output_type)
            names.push_back(o->get_param().name);
    return names;
}

Ogl_render_output_set::Output_ptr Ogl_render_output_set::operator[](unsigned index) const
{
    // Counts colour outputs in the order they were added; an index past the end gives null.
    return index < m_outputs.size() ? m_outputs[index] : nullptr;
}

int Ogl_render_output_set::get_max_part_outputs(int) const { return m_max_part_outputs; }

bool Ogl_render_output_set::is_same_as(const std::vector<Param>& params) const
{
    if (!m_hw_rc || !m_is_created || params.empty())
        return false;
    const std::vector<std::int32_t> list = signatures(params);
    // Either list counts as a match, so a caller repeating its original request finds this set
    // even when fallbacks changed the params. Comparing whole lists rather than sums keeps the
    // same params in another order apart.
    return list == m_requested || list == m_adapted;
}

bool Ogl_render_output_set::activate(unsigned part)
{
    if (part >= m_parts.size())
        return false;
    if (!m_parts[part].framebuffer->bind()) {
        OGL_DEBUG(REND, "Frame buffer objects failed.");
        // The failed bind still sits on the framebuffer stack; it leaves with the part.
        m_active_part = int(part);
        remove_all_outputs();
        // The set counts as not created from here on, so create has to run again before outputs
        // can be added.
        initialize();
        return false;
    }
    m_active_part = int(part);
    return true;
}

bool Ogl_render_output_set::deactivate()
{
    if (m_active_part < 0) {
        OGL_DEBUG(REND, "attempted to deactivate an inactive output set");
        return false;
    }
    // The pointer stays good after the unbind because the part itself remains in m_parts. The
    // result tells whether that framebuffer was complete, not whether the unbind worked.
    Ogl_framebuffer* framebuffer = m_parts[size_t(m_active_part)].framebuffer.get();
    framebuffer->unbind();
    m_active_part = -1;
    return framebuffer->is_complete();
}

bool Ogl_render_output_set::locate(unsigned index, unsigned* part, unsigned* attachment) const
{
    auto p = m_part_of_output.find(int(index));
    auto a = m_attachment_of_output.find(int(index));
    // On failure the caller's variables are left untouched.
    if (p == m_part_of_output.end() || a == m_attachment_of_output.end())
        return false;
    *part = unsigned(p->second);
    *attachment = a->second;
    return true;
}

Ogl_framebuffer* Ogl_render_output_set::get_part_framebuffer(unsigned part) const
{
    return part < m_parts.size() ? m_parts[part].framebuffer.get() : nullptr;
}

bool Ogl_render_output_set::get_image_data(unsigned index, void* destination)
{
    unsigned part = 0, point = 0;
    if (!destination || !locate(index, &part, &point))
        return false;
    // locate has succeeded, so this lookup finds an entry as well.
    auto found = m_output_at_index.find(int(index));
    auto* output = dynamic_cast<Ogl_render_output*>(found->second.get());
    if (!output || !output->get_buffer_resize())
        return false;
    // Kept so that the part active before the read can be put back afterwards; -1 means that none
    // was.
    const int remembered = m_active_part;
    if (m_active_part != int(part) && !activate(part))
        return false; // the set has been emptied: nothing is left to read
    Ogl_framebuffer* framebuffer = m_parts[part].framebuffer.get();
    if (!framebuffer->begin_readback(GL_COLOR_BUFFER_BIT, point))
        return false;
    // A part can hold several colour attachments, so the one belonging to this output is selected
    // before the resizer reads it.
    glReadBuffer(point);
    const bool result = output->get_buffer_resize()->get_resized(destination);
    framebuffer->end_readback();
    // Nothing was active before, so the part bound for this read is released again.
    if (remembered < 0) {
        deactivate();
    } else if (m_active_part != remembered) {
        // Popping the part bound for the read brings the remembered one back; binding the
        // remembered part again would leave one stack entry more after every read.
        framebuffer->unbind();
        m_active_part = remembered;
    }
    return result;
}

} // namespace OPENGL
} // namespace QV
