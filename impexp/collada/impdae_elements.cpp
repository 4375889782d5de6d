/*
 * Turns the text of COLLADA attributes and elements into typed values, and derives from the filled
 * elements what a scene needs. Setters parse and store first; Camera::settings, Light::first_kind
 * and Light::find_intensity later read the stored children without changing them. Node appends one
 * matrix per transform element, in call order. Input that cannot be used is mostly logged or
 * replaced by a default, so an import can carry on.
 */
#include "impexp/collada/impdae_elements.h"

#include "base/string/string_util.h"
#include "impexp/collada/impdae_scene_tracker.h"
#include "impexp/collada/impdae_utilities.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace QV {
namespace COLLADA {

namespace {

const char* const DELIMITERS = " \t\n";

// The next token of the text from `pos`, or false when only delimiters remain.
bool next_token(const std::string& text, size_t& pos, std::string& token)
{
    // On success pos is left just behind the token, so repeated calls walk the text: " 1 2" from 0
    // gives "1" and pos 2. On false both pos and token keep their old values.
    const size_t begin = text.find_first_not_of(DELIMITERS, pos);
    if (begin == std::string::npos)
        return false;
    size_t end = text.find_first_of(DELIMITERS, begin);
    if (end == std::string::npos)
        end = text.size();
    token.assign(text, begin, end - begin);
    pos = end;
    return true;
}

} // namespace

bool Targetable_float_3::set_values(const std::string& text)
{
    size_t pos = 0;
    std::string token;
    for (float& value : values) {
        // A short text is accepted: "5 6" sets the first two values and leaves the third as it
        // was. Tokens beyond the third are ignored.
        if (!next_token(text, pos, token))
            break;
        value = STRING::stof(token);
    }
    return true;
}

bool Targetable_float_4::set_values(const std::string& text)
{
    size_t pos = 0;
    std::string token;
    for (float& value : values) {
        if (!next_token(text, pos, token))
            break;
        value = STRING::stof(token);
    }
    return true;
}

void Float_array::set_count(const std::string& text)
{
    m_count = static_cast<uint32_t>(STRING::stoi(text));
}

void Float_array::set_digits(const std::string& text)
{
    m_digits = static_cast<uint16_t>(STRING::stoi(text));
}

void Float_array::set_magnitude(const std::string& text)
{
    m_magnitude = static_cast<int16_t>(STRING::stoi(text));
}

// Needs set_count to have run, since the number of floats read is compared with m_count. On a
// mismatch the floats stay stored, and only the result and the log tell of it.
bool Float_array::set_floats(const std::string& text)
{
    m_floats.clear();
    // The count is the writer's promise, not a size to trust: reserve no more than the text
    // can hold.
    m_floats.reserve(std::min<size_t>(m_count, text.size() / 2 + 1));
    tokenize_2_floats(text, m_floats, true);
    if (m_floats.size() != m_count) {
        dae_log(get_scene_tracker(), DAE_ERROR, 9,
                "The <float_array id=\"%s\"> is not correct. Its count and the read valid "
                "floats do not match.",
                get_id().c_str());
        return false;
    }
    return true;
}

void Input::set_offset(const std::string& text) { offset = STRING::stoi(text); }

void Input::set_set(const std::string& text) { set = STRING::stoi(text); }

void Geometric_primitives::set_count(const std::string& text) { m_count = STRING::stoi(text); }

void Geometric_primitives::add_p(Index_list& list)
{
    // Where only one list is allowed, a later one replaces the earlier.
    if (!takes_many_p())
        p.clear();
    p.emplace_back();
    // The swap moves the indices over without copying them and leaves the caller's list empty for
    // reuse.
    p.back().swap(list);
}

const Source* Base_mesh::find_local_source_by_id(const std::string& id) const
{
    // With duplicate ids the first source wins. The result points into sources, so it must not
    // outlive a change to that container.
    for (const Source& source : sources)
        if (source.get_id() == id)
            return &source;
    return nullptr;
}

void Instance::set_url(const std::string& url)
{
    // A local reference is stored without its mark: "#cam" becomes "cam". Anything else, an empty
    // url included, is logged and stored unchanged.
    if (!url.empty() && url[0] == '#') {
        m_url = url.substr(1);
        return;
    }
    dae_log(get_scene_tracker(), DAE_WARNING, 20,
            "external references url %s is not handled correctly for now", url.c_str());
    m_url = url;
}

void Node::add_translate(double x, double y, double z)
{
    Matrix4d t = Matrix4d::identity();
    // Vectors are rows here, so the offset goes into row 3, matching the rotation below.
    t(3, 0) = x;
    t(3, 1) = y;
    t(3, 2) = z;
    add_transform(t);
}

void Node::add_scale(double x, double y, double z)
{
    Matrix4d s = Matrix4d::identity();
    s(0, 0) = x;
    s(1, 1) = y;
    s(2, 2) = z;
    add_transform(s);
}

bool Node::add_rotate(double x, double y, double z, float degrees)
{
    // No turn at all whatever the axis: writers put out a zero axis with a zero angle.
    const double a = double(degrees * 0.017453292f);
    if (std::fabs(a) < double(0.00024f))
        return true;
    const double inv = 1.0 / std::sqrt(x * x + y * y + z * z);
    // A zero axis gives an infinite inverse length, and a NaN component gives NaN. Both end here
    // before any matrix is added.
    if (!std::isfinite(inv)) {
        dae_log(get_scene_tracker(), DAE_ERROR, 38,
                "The rotations axis seems to be corrupt and cannot be normalized");
        return false;
    }
    x *= inv;
    y *= inv;
    z *= inv;
    const double c = std::cos(a), s = std::sin(a), k = 1.0 - c;
    Matrix4d r = Matrix4d::identity();
    // Row form (the transpose of the column-vector rotation).
    r(0, 0) = x * x * k + c;
    // Check of the signs: 90 degrees about z makes this element 1 and (1, 0) -1, so the row vector
    // (1, 0, 0) turns into (0, 1, 0).
    r(0, 1) = x * y * k + z * s;
    r(0, 2) = x * z * k - y * s;
    r(1, 0) = x * y * k - z * s;
    r(1, 1) = y * y * k + c;
    r(1, 2) = y * z * k + x * s;
    r(2, 0) = x * z * k + y * s;
    r(2, 1) = y * z * k - x * s;
    r(2, 2) = z * z * k + c;
    add_transform(r);
    return true;
}

namespace {

bool usable(float value) { return std::isfinite(value) && value > 0.f; }

} // namespace

// Reduces the first optics technique to an aperture, aspect, clip range and resolution.
// Orthographic wins over perspective when both are present. Unusable view values set fallback,
// which replaces aperture and aspect but keeps the clip range already read.
Camera_settings Camera::settings() const
{
    Camera_settings out;
    const Field_of_view* view = nullptr;
    if (!optics.empty() && !optics.front().techniques.empty()) {
        const Technique_common_optics& common = optics.front().techniques.front();
        if (!common.orthographic.empty())
            view = &common.orthographic.front();
        else if (!common.perspective.empty())
            view = &common.perspective.front();
    }
    if (view) {
        out.orthographic = view->is_orthographic();
        // Half the picture's width and height at distance 1.
        const double degrees = 0.017453292519943295 / 2;
        // An orthographic value already is the half extent. A perspective one is a full angle: 90
        // degrees gives tan(45 degrees), so 1.
        auto half = [&](float value) {
            return out.orthographic ? double(value) : std::tan(double(value) * degrees);
        };
        const bool has_x = !view->x.empty(), has_y = !view->y.empty();
        const bool has_a = !view->aspect_ratio.empty();
        bool ok = (has_x || has_y) && (!has_x || usable(view->x.front())) &&
                  (!has_y || usable(view->y.front())) &&
                  (!has_a || usable(view->aspect_ratio.front()));
        double width = 0, aspect = has_a ? double(view->aspect_ratio.front()) : 1.0;
        // At 180 degrees or more the half angle reaches 90, where the tangent no longer describes
        // a flat picture.
        if (ok && (!out.orthographic) &&
            ((has_x && view->x.front() >= 180.f) || (has_y && view->y.front() >= 180.f)))
            ok = false;
        if (ok) {
            // With both extents given, their ratio replaces the stated aspect, though an unusable
            // stated aspect has already led to fallback. With y alone, 90 degrees and aspect 1.5
            // give width 1.5 and aperture 3.
            if (has_x && has_y) {
                width = half(view->x.front());
                aspect = width / half(view->y.front());
            } else if (has_x) {
                width = half(view->x.front());
            } else {
                width = aspect * half(view->y.front());
            }
            // The aspect is tested again as a float, because a positive double can round to zero
            // or overflow when narrowed.
            ok = std::isfinite(width) && width > 0 && std::isfinite(aspect) && aspect > 0 &&
                 std::isfinite(float(aspect)) && float(aspect) > 0.f;
        }
        if (ok) {
            out.aperture = float(2 * width);
            out.aspect = float(aspect);
        } else {
            out.fallback = true;
        }
        float n = view->znear, f = view->zfar;
        // The negated comparison also catches NaN, which would pass a plain n <= 0 test.
        if (!(n > 0.f) || !std::isfinite(n))
            n = 0.1f;
        if (!(f > 0.f) || !std::isfinite(f))
            f = 10000.f;
        if (n > f)
            std::swap(n, f);
        out.clip_min = n;
        out.clip_max = f;
    } else {
        out.fallback = true;
    }
    if (out.fallback) {
        out.aperture = 2.f;
        out.aspect = 1.f;
    }
    // The picture fits 640 by 480 and keeps the aspect.
    const double h = std::ceil(640.0 / double(out.aspect));
    if (h > 480) {
        out.resolution_x = int(std::min(640.0, std::ceil(double(out.aspect) * 480.0)));
        out.resolution_y = 480;
    } else {
        out.resolution_x = 640;
        out.resolution_y = std::max(1, int(h));
    }
    return out;
}

const Color_core_holder* Light::first_kind() const
{
    if (techniques.empty())
        return nullptr;
    // Only the first technique is looked at, and the order of the tests decides when it holds
    // several kinds. The result points into this light.
    const Technique_common_light& common = techniques.front();
    if (!common.ambient.empty())
        return &common.ambient.front();
    if (!common.directional.empty())
        return &common.directional.front();
    if (!common.point.empty())
        return &common.point.front();
    if (!common.spot.empty())
        return &common.spot.front();
    return nullptr;
}

float Light::find_intensity() const
{
    // The first intensity under either profile wins; a matching profile without one does not stop
    // the search. The default is 1.
    for (const Technique_core& core : cores) {
        if (core.profile != "FCOLLADA" && core.profile != "DRAVIX")
            continue;
        for (const auto& entry : core.data)
            if (entry.first == Intensity::type_name())
                return entry.second;
    }
    return 1.f;
}

std::string image_path_of(const std::string& init_from)
{
    const size_t begin = init_from.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return std::string();
    const size_t end = init_from.find_last_not_of(" \t\r\n");
    std::string text = init_from.substr(begin, end - begin + 1);
    if (text.compare(0, 7, "file://") == 0)
        text.erase(0, 7);
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool Collada::set_version(const std::string& version)
{
    // The version is stored even when the result is false, so the caller can still report it.
    m_version = version;
    return version == "1.4.0" || version == "1.4.1";
}

} // namespace COLLADA
} // namespace QV
