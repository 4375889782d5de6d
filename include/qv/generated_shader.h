// Generated code as the programming interface hands it out, and the interfaces through which a
// code-generator plug-in joins the compiler's back ends.
//
// A generated shader is a language name and numbered source parts, each with a file extension
// and its text: a hardware shader has the vertex part 0 and the fragment part 1, a software
// shader one part per file. A code-generator plug-in is a qv::base::Plugin of the type
// "Code_generator12_plugin"; the compiler asks its generator for code whenever a compile names
// the plug-in's language. Every object handed out with a reference belongs to the caller.
#ifndef QV_GENERATED_SHADER_H
#define QV_GENERATED_SHADER_H

#include "compiler/vsdk/icompiler.h"
#include "qv/plugin.h"

namespace QV {
namespace SOFTSHAD {
class Software_shader_plugin;
}
namespace VSDK {

class ICompilation_unit;

// Interface id 16.
class IGenerated_shader : public Interface {
public:
    static const int INTERFACE_ID = 16;

    // The language the code is written in; null when the generator names none.
    virtual const char* get_language() const = 0;
    // The options the code was generated with, borrowed; null when there were none.
    virtual ICompiler_options* get_compilation_options() const = 0;
    virtual int get_source_code_count() const = 0;
    // The file extension of a part (".vert", ".cpp", ...); null outside the parts.
    virtual const char* get_source_code_ext(int index) const = 0;
    // The length of a part's text without its terminating zero; 0 outside the parts.
    virtual int get_source_code_size(int index) const = 0;
    // At most `size` bytes of the part's text, always ending in a zero byte; nothing for a
    // size of 0 or a part that does not exist.
    virtual void get_source_code(int index, char* buffer, int size) const = 0;

protected:
    ~IGenerated_shader() override {}
};

// Software code that runs at once: what the back end "llvm" makes. Such a shader answers
// get_interface_target() with INTERFACE_ID, by which the compiler finds it behind the generated
// shader it was wrapped in.
class IExecutable_code : public IGenerated_shader {
public:
    static const int INTERFACE_ID = 1922883202;

    // The plug-in object that makes running instances. It belongs to the plug-in module (the
    // caller gives it back there with release_plugin) and stays valid after this shader goes.
    virtual SOFTSHAD::Software_shader_plugin* get_shader_plugin() = 0;

protected:
    ~IExecutable_code() override {}
};

// The generator of a code-generator plug-in.
class ICode_generator12 : public Interface {
public:
    // New code for the unit with one reference for the caller, or null. Messages go to `log`.
    virtual IGenerated_shader* generate(ILog* log, const ICompilation_unit* unit,
                                        const ICompiler_options* options) = 0;

protected:
    ~ICode_generator12() override {}
};

class ICode_generator12_plugin : public qv::base::Plugin {
public:
    // The name compiles ask for, compared byte for byte.
    virtual const char* get_language_name() const = 0;
    // 0 hardware code (two parts), 1 software code; the compiler refuses other values.
    virtual int get_code_type() const = 0;
    // The plug-in's generator, borrowed; it lives as long as the plug-in.
    virtual ICode_generator12* get_code_generator() = 0;
};

} // namespace VSDK
} // namespace QV

#endif
