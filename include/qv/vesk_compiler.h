// The public compiler interface: what a host compiles Korvid with.
//
// A host gets an IVesk_compiler from the root object (get_interface(2)) or from
// get_vesk_compiler_interface(), compiles source text or a file into an ICompilation_unit,
// asks the unit for code by back-end name ("Swrc", "FX", "GL" or a plug-in's language) and
// reads the code through IGenerated_shader (interface id 16). Messages of a compile go into an
// ICompiler_errors made by create_errors(). Every object these operations return carries one
// reference that belongs to the caller; refusals are null or false, and nothing here logs.
// The objects are used from one thread at a time.
#ifndef QV_VESK_COMPILER_H
#define QV_VESK_COMPILER_H

#include "compiler/vsdk/icompilation_unit.h"
#include "compiler/vsdk/icompiler.h"
#include "qv/generated_shader.h"

namespace QV {
namespace VSDK {

class IAmbrel_node_class;
class IGraph_library;
class IGraph_node;
class IScene_data_callback;
class IValue_iterator;

// A class made from a shader of a compiled unit (ICompilation_unit::create_class). Interface
// id 11.
class IKvd_node_class : public Interface {
public:
    static const int INTERFACE_ID = 11;

    // The source file of the class's shader; null when it has none.
    virtual const char* get_file_name() const = 0;

protected:
    ~IKvd_node_class() override {}
};

// Camera and frame values an executable shader runs against. Answers null to every id.
class IExecution_environment : public Interface {
public:
    virtual void set_state_animation_frame(int frame) = 0;
    virtual void set_state_shutter_duration(float duration) = 0;
    virtual void set_state_orthographic(bool orthographic) = 0;
    // A flag: true gives a focal length of 1, false one of 0.
    virtual void set_state_focal_length(bool focal_length) = 0;
    virtual void set_state_aperture(float aperture) = 0;
    virtual void set_state_aspect_ratio(float ratio) = 0;
    virtual void set_state_near_clip(float distance) = 0;
    virtual void set_state_far_clip(float distance) = 0;
    virtual void set_state_camera_offset(float x, float y) = 0;
    virtual void set_state_dof_radius(float radius) = 0;
    virtual void set_state_dof_focus(float focus) = 0;
    virtual void set_state_image_x_resolution(int resolution) = 0;
    virtual void set_state_image_y_resolution(int resolution) = 0;
    virtual void set_state_window_left(int left) = 0;
    virtual void set_state_window_right(int right) = 0;
    virtual void set_state_window_top(int top) = 0;
    virtual void set_state_window_bottom(int bottom) = 0;
    virtual void set_log(ILog* log) = 0;
    virtual void set_scene_data_callback(const IScene_data_callback* callback) = 0;

protected:
    ~IExecution_environment() override {}
};

// One shader of a unit, run on the host's processor through the "llvm" back end. Answers null
// to every id.
class IExecutable_shader : public Interface {
public:
    // False for an unknown name or a value of another type; drops the running instance.
    virtual bool set_input_value(const char* name, const IValue_iterator* value) = 0;
    // False for an unknown name or an iterator of another type.
    virtual bool get_output_value(const char* name, IValue_iterator* value) = 0;
    // False without code to run or without an environment.
    virtual bool run(IExecution_environment* environment) = 0;

protected:
    ~IExecutable_shader() override {}
};

// Interface id 2.
class IVesk_compiler : public Interface {
public:
    static const int INTERFACE_ID = 2;

    // Language levels: "0.9", "1.0", "1.1" (the default) and "1.2".
    enum Korvid_version : int {
        KORVID_VERSION_0_9 = 0,
        KORVID_VERSION_1_0 = 1,
        KORVID_VERSION_1_1 = 2,
        KORVID_VERSION_1_2 = 3
    };

    virtual ICompiler_options* create_options() = 0;
    virtual ICompiler_errors* create_errors() = 0;
    // Null when the file cannot be read or the unit has errors; the messages then are in
    // `errors` (cleared first) when it is given.
    virtual ICompilation_unit* compile_file(const char* file, ICompiler_errors* errors,
                                            ICompiler_options* options) = 0;
    // As compile_file, for text named "unknown file" in its messages.
    virtual ICompilation_unit* compile_string(const char* text, ICompiler_errors* errors,
                                              ICompiler_options* options) = 0;
    // Graph compiles return their unit also when it has errors; null when none was built.
    virtual ICompilation_unit* compile(IGraph_node* node, ICompiler_errors* errors,
                                       ICompiler_options* options) = 0;
    virtual ICompilation_unit* compile(IAmbrel_node_class* graph_class, ICompiler_errors* errors,
                                       ICompiler_options* options) = 0;
    // Needs the option "shader_name" naming the main node of the library.
    virtual ICompilation_unit* compile_group(IGraph_library* library, ICompiler_errors* errors,
                                             ICompiler_options* options) = 0;
    virtual ICompilation_unit* create_compilation_unit() = 0;
    virtual int get_back_end_count() = 0;
    // Null outside 0 .. get_back_end_count() - 1.
    virtual const char* get_back_end_type(int index) = 0;
    virtual ICompilation_unit* factor_ctor_dtor_main(const IKvd_node_class* node_class) = 0;
    // Never null; a shader that cannot run answers false to run().
    virtual IExecutable_shader* create_executable_shader(const ICompilation_unit* unit,
                                                         const char* shader_name) = 0;
    virtual IExecution_environment* create_execution_environment() = 0;
    // The language level of later compiles.
    virtual void set_korvid_version(Korvid_version version) = 0;

protected:
    ~IVesk_compiler() override {}
};

// A new compiler object with one reference for the caller.
IVesk_compiler* get_vesk_compiler_interface();

} // namespace VSDK
} // namespace QV

#endif
