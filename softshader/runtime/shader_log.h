// The log a running shader reaches through its state: messages go to the process's logger
// under module SWSH (category rend) with the prefix "Korvid: ", and the numbered kinds of
// shading warnings that would repeat for every sample can each be reported once.
//
//   Shader_log log;
//   log.warning_once(Shader_log::WARNING_INVALID_TEXTURE, shader_name);   // null: no name
#ifndef SOFTSHADER_RUNTIME_SHADER_LOG_H
#define SOFTSHADER_RUNTIME_SHADER_LOG_H

#include <qv/korvid_runtime.h>

namespace QV {
namespace SWSHADER {

class Shader_log : public SOFTSHAD::Log {
public:
    // A fixed underlying type: any number may reach the log, also one outside the table.
    enum Warning_type : int {
        WARNING_INVALID_TEXTURE = 0,
        WARNING_INVALID_TEXTURE_COORDINATE = 1,
        WARNING_UNNORMALIZED_NORMAL = 2,
        WARNING_DEGENERATE_NORMALS = 3,
        WARNING_UNSUPPORTED_GATHER_OUTPUT = 4,
        WARNING_TYPE_MISMATCH = 5,
        WARNING_MISSING_SHADER = 6
    };

    Shader_log() = default;
    ~Shader_log() override = default;

    // Error number 2, warning and progress number 1, info without a number.
    void error(const char* message) override;
    void warning(const char* message) override;
    void info(const char* message) override;
    void progress(const char* message) override;

    // The kind's text, with the detail in parentheses and double quotes when there is one;
    // nothing while the kind is switched off. Kinds without a text of their own (4, 5 and any
    // outside 0 to 6) say "unknown warning type for Shader_log!".
    void warning(Warning_type kind, const char* detail);
    // The same, then the kind is switched off.
    void warning_once(Warning_type kind, const char* detail);
    // Kinds outside 0 to 6 have no switch: ignored, and reported as on.
    void set_warning_enabled(Warning_type kind, bool enabled);
    bool get_warning_enabled(Warning_type kind) const;

private:
    bool m_enabled[7] = {true, true, true, true, true, true, true};
};

} // namespace SWSHADER
} // namespace QV

#endif
