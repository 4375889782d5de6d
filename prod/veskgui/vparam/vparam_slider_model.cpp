/*
 * Keeps a slider's value, its soft or hard range and its step consistent, and converts between
 * value, text and bar position. Edits store a raw value, clamp it, then let update_ranges widen
 * the range and derive the step; set_value stops after clamping, and its caller adapts the range
 * when ready. Each range change is passed on to the other sliders of the ring.
 */
#include "prod/veskgui/vparam/vparam_slider_model.h"

#include "prod/veskgui/vparam/vparam_number_text.h"

#include <cmath>

namespace QV {
namespace VPARAM {

// 2.5 gives 3 and -2.5 gives -3.
float round_half_away(float v)
{
    return v >= 0 ? std::trunc(v + 0.5f) : std::trunc(v - 0.5f);
}

float Slider_model::get_value() const
{
    return m_integer ? round_half_away(m_value) : m_value;
}

void Slider_model::set_value(float v)
{
    m_value = v;
    clamp_value();
}

void Slider_model::clamp_value()
{
    if (m_hard_range) {
        if (m_value < m_min)
            m_value = m_min;
        if (m_value > m_max)
            m_value = m_max;
    }
    if (m_integer)
        m_value = round_half_away(m_value);
}

namespace {

float power_of_ten(int p)
{
    return float(std::pow(10.0, double(p)));
}

} // namespace

// Works out the decade step around the value as lo..hi, then takes only the end the value has
// passed. In 0..1, a value of 37 has p = 1 and h = 10, so lo..hi is 30..40 and the range becomes
// 0..40 with step 4.
void Slider_model::update_ranges()
{
    const float v = m_value;
    if (!std::isfinite(v))
        return;
    float lo = 0, hi = 0;
    // A value of exactly 1 (or -1) belongs to the decade above 1, like 1.5: its range is
    // 0..2, not 0..10.
    if (v >= 0) {
        // Zero has no logarithm, so it gets a small fixed power.
        const int p = v == 0 ? -6 : int(std::floor(std::log10(v)));
        if (m_integer) {
            if (p > 0) {
                const float h = power_of_ten(p);
                lo = std::trunc(v / h) * h;
                hi = lo + h;
            } else {
                lo = 0;
                hi = 10;
            }
        } else if (v < 1) {
            lo = 0;
            hi = power_of_ten(p + 1);
        } else {
            const float h = power_of_ten(p);
            lo = std::trunc(v / h) * h;
            hi = lo + h;
        }
    } else {
        const int p = int(std::floor(std::log10(-v)));
        if (m_integer) {
            if (p <= 0) {
                lo = -10;
                hi = 0;
            } else {
                const float h = power_of_ten(p);
                // Mirrors the positive case: -37 gives hi = 3 * -10 = -30 and lo = -40.
                hi = std::trunc(v / -h) * -h;
                lo = hi - h;
            }
        } else if (v > -1) {
            lo = -power_of_ten(p + 1);
            hi = 0;
        } else {
            const float h = power_of_ten(p);
            hi = std::trunc(v / -h) * -h;
            lo = hi - h;
        }
    }
    if (v < m_min)
        m_min = lo;
    if (v > m_max)
        m_max = hi;
    m_step = (m_max - m_min) * 0.1f;
    // A smaller step would be lost in rounding: 0..5 gives 0.5, raised to 1. The sign is kept.
    if (m_integer && m_step > -1 && m_step < 1 && m_step != 0)
        m_step = m_step < 0 ? -1.f : 1.f;
    synchronize_group_range();
}

// Changes one end only; the step stays until update_ranges runs.
void Slider_model::set_as_minimum()
{
    m_min = m_value;
    synchronize_group_range();
}

void Slider_model::set_as_maximum()
{
    m_max = m_value;
    synchronize_group_range();
}

// Halves the width around the value: 0..1 at 0.5 becomes 0.25..0.75.
void Slider_model::shrink_range()
{
    const float w = m_max - m_min;
    m_min = m_value - w / 4;
    m_max = m_value + w / 4;
    synchronize_group_range();
}

void Slider_model::grow_range()
{
    const float w = m_max - m_min;
    const float lo = m_value - w, hi = m_value + w;
    // Doubling again and again must not reach infinity, where the bar maths breaks down.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(hi - lo))
        return;
    m_min = lo;
    m_max = hi;
    synchronize_group_range();
}

void Slider_model::synchronize_group_range()
{
    // Iterative walk of the ring: it stops at the first slider that already has the range,
    // which is this one at the latest.
    Slider_model* from = this;
    Slider_model* next = m_group_next;
    while (next && (next->m_min != from->m_min || next->m_max != from->m_max)) {
        next->m_min = from->m_min;
        next->m_max = from->m_max;
        // Called once both ends are copied, so the handler sees the complete range.
        if (next->on_range_copied)
            next->on_range_copied(*next);
        from = next;
        next = next->m_group_next;
    }
}

// The raw value stays unrounded until the next clamp; get_value rounds it meanwhile.
void Slider_model::set_integer(bool integer)
{
    m_integer = integer;
    update_ranges();
}

void Slider_model::set_hard_range(bool hard)
{
    m_hard_range = hard;
    clamp_value();
    update_ranges();
}

void Slider_model::step(int direction)
{
    m_value += direction > 0 ? m_step : -m_step;
    // Replaces an overflow before clamping, so a hard range still has the last word.
    if (!std::isfinite(m_value))
        m_value = direction > 0 ? float(max_edit_magnitude) : -float(max_edit_magnitude);
    clamp_value();
    update_ranges();
}

std::string Slider_model::value_to_text(float v) const
{
    return number_to_text(m_integer ? double(round_half_away(v)) : double(v), m_integer);
}

bool Slider_model::set_value_from_text(const std::string& text, std::string& message)
{
    message.clear();
    // An indeterminate slider shows an empty box, so that state is kept here.
    if (text.empty())
        return true;
    double parsed = 0;
    if (!read_number_text(text, parsed, message))
        return false;
    m_value = float(parsed);
    clamp_value();
    update_ranges();
    m_indeterminate = false;
    return true;
}

// Positions outside the bar are not clamped; this lets a drag leave the soft range.
float Slider_model::value_from_bar_position(int x, int width) const
{
    if (width <= 0 || !(m_max > m_min))
        return m_min;
    return m_min + (float(x) / float(width)) * (m_max - m_min);
}

int Slider_model::bar_position_from_value(float v, int width) const
{
    if (width <= 0 || !(m_max > m_min))
        return 0;
    float t = (v - m_min) / (m_max - m_min);
    // Written as a negation so that NaN also ends at 0.
    if (!(t > 0))
        t = 0;
    if (t > 1)
        t = 1;
    // The last pixel is width - 1: with 200 pixels, 0.5 of the range gives 99 and its end 199.
    return int(float(width - 1) * t);
}

} // namespace VPARAM
} // namespace QV
