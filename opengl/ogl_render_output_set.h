// A list of render outputs realised with framebuffer objects: colour outputs spread over as
// many parts as GL_MAX_COLOR_ATTACHMENTS asks, each part its own framebuffer with the depth
// and stencil outputs attached to every part. A request the driver cannot serve is adapted
// step by step (one sampling setup, no multisampling, wider or 8-bit colour formats,
// standard depth formats) until the context supports it.
#ifndef OPENGL_OGL_RENDER_OUTPUT_SET_H
#define OPENGL_OGL_RENDER_OUTPUT_SET_H

#include "hwrender/hwlib/hw_render_output.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace OPENGL {

class Ogl_framebuffer;
class Ogl_rc;
class Ogl_render_output;

class Ogl_render_output_set : public HWLIB::Hw_render_output_set {
public:
    typedef HWLIB::Hw_render_output_param Param;
    typedef std::shared_ptr<HWLIB::Hw_render_output> Output_ptr;

    struct Part {
        std::shared_ptr<Ogl_framebuffer> framebuffer;
        std::vector<Output_ptr> slots;
    };

    Ogl_render_output_set();
    Ogl_render_output_set(HWLIB::Hw_rc* rc, const std::string& name);
    ~Ogl_render_output_set() override;
    Ogl_render_output_set(const Ogl_render_output_set&) = delete;
    Ogl_render_output_set& operator=(const Ogl_render_output_set&) = delete;

    void initialize();
    bool create(HWLIB::Hw_rc* rc, const std::string& name) override;
    bool create(const std::vector<Param>& params, HWLIB::Hw_rc* rc, const std::string& name) override;
    bool activate(unsigned part) override;
    bool deactivate() override;
    bool add_output(const Param& param) override;
    int add_output(const Param& param, int count) override;
    virtual bool add_output(Output_ptr output);
    bool remove_output(unsigned index) override;
    bool remove_all_outputs() override;
    HWLIB::Output_names get_output_names(int output_type) const override;
    Output_ptr operator[](unsigned index) const override;
    int get_max_part_outputs(int output_type) const override;
    unsigned get_num_parts() const override { return unsigned(m_parts.size()); }
    bool is_same_as(const std::vector<Param>& params) const override;
    bool get_image_data(unsigned index, void* destination) override;

    // An adapted copy of the list at a fallback level (0 to 9); empty above.
    static std::vector<Param> get_compatible_params(const std::vector<Param>& params, int level);
    bool meets_restrictions(const Param& param) const;
    bool add_part();

    bool is_created() const { return m_is_created; }
    int get_active_part() const { return m_active_part; }
    const std::string& get_name() const { return m_name; }
    size_t colour_output_count() const { return m_outputs.size(); }
    // Part and attachment point of a colour output; false for an index that names none.
    bool locate(unsigned index, unsigned* part, unsigned* attachment) const;
    Ogl_framebuffer* get_part_framebuffer(unsigned part) const;
    Output_ptr get_depth_output() const { return m_depth_output; }
    Output_ptr get_stencil_output() const { return m_stencil_output; }
    Output_ptr get_depth_stencil_output() const { return m_depth_stencil_output; }

private:
    Ogl_rc* m_hw_rc;
    bool m_is_created;
    std::string m_name;
    std::int32_t m_signature;
    std::int32_t m_adapted_signature;
    // The signatures of the requested and of the added records, in order: a permuted list
    // names other images and is another request.
    std::vector<std::int32_t> m_requested;
    std::vector<std::int32_t> m_adapted;
    std::map<HWLIB::Hw_render_output*, int> m_index_of_output;
    std::map<int, Output_ptr> m_output_at_index;
    std::map<int, int> m_part_of_output;
    std::map<int, unsigned> m_attachment_of_output;
    int m_last_output_index;
    std::vector<Part> m_parts;
    std::deque<Output_ptr> m_outputs;
    int m_max_part_outputs;
    int m_active_part;
    Output_ptr m_depth_output;
    Output_ptr m_stencil_output;
    Output_ptr m_depth_stencil_output;
};

} // namespace OPENGL
} // namespace QV

#endif
