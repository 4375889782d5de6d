/*
 * Supplies the renderer with GL textures computed on the CPU: small default patterns, and volumes
 * of jitter offsets and quasi-random sample values. The two sampling getters look in a list of
 * earlier results, check the size against the driver limit and a memory budget, fill an array with
 * one texel per pixel and layer, and store the finished texture in the list. These lists and the
 * GL binding of the target are the shared state. Each builder reads the current binding before it
 * creates a texture and puts it back afterwards, so the caller's GL state for that target is kept.
 */
#include "opengl/ogl_texture_manager.h"

#include "image/dds/dds_image.h"
#include "opengl/ogl_rc.h"
#include "opengl/ext/ogl_log.h"
#include "opengl/ogl_texture.h"
#include "opengl/samp/samp_halton.h"
#include "opengl/softsamp/raster_context_factory.h"

#include <cstdint>

#include <vector>

namespace QV {
namespace OPENGL {

Ogl_texture_manager::Ogl_texture_manager(Ogl_rc* rc) : m_rc(rc) {}

Ogl_texture_manager::~Ogl_texture_manager() { release_all(); }

const Ogl_extensions* Ogl_texture_manager::get_ogl_ext() const { return m_rc->get_ogl_ext(); }

std::shared_ptr<HWLIB::Hw_texture> Ogl_texture_manager::create_api_texture()
{
    return std::make_shared<Ogl_texture>(m_rc);
}

Ogl_texture* Ogl_texture_manager::create_ogl_texture_buffer()
{
    // The cast is unchecked and holds as long as the buffers come from create_api_texture, which
    // makes Ogl_texture objects.
    return static_cast<Ogl_texture*>(create_texture_buffer());
}

// Targets without a query here give 0, the same answer as for a target with nothing bound.
int Ogl_texture_manager::retrieve_texture_binding(GLenum target)
{
    GLenum query;
    switch (target) {
    case GL_TEXTURE_1D: query = GL_TEXTURE_BINDING_1D; break;
    case GL_TEXTURE_2D: query = GL_TEXTURE_BINDING_2D; break;
    case GL_TEXTURE_3D: query = GL_TEXTURE_BINDING_3D; break;
    case GL_TEXTURE_RECTANGLE_ARB: query = GL_TEXTURE_BINDING_RECTANGLE_ARB; break;
    case GL_TEXTURE_CUBE_MAP: query = GL_TEXTURE_BINDING_CUBE_MAP; break;
    default: return 0;
    }
    GLint bound = 0;
    glGetIntegerv(query, &bound);
    return bound;
}

std::shared_ptr<HWLIB::Hw_texture> Ogl_texture_manager::create_default_texture(
    HWLIB::Hw_texture_type type, Texture_pattern pattern)
{
    // In the checker, cell is the edge of a square in texels: 8 / 2 gives four squares per axis,
    // and a volume gets 8 / 4, two per axis.
    unsigned width = 8, height = 8, layers = 1, cell = 2;
    switch (type) {
    case HWLIB::TEX_1D:
    case HWLIB::TEX_1DARRAY: height = 1; break;
    case HWLIB::TEX_3D: layers = 8; cell = 4; break;
    case HWLIB::TEX_CUBEMAP: layers = 6; break;
    default: break;
    }
    const GLenum target = Ogl_texture::texture_type_to_ogl_texture_target(type);
    std::shared_ptr<Ogl_texture> texture = std::make_shared<Ogl_texture>(m_rc);
    // Must be read before create, which leaves the target unbound.
    const int saved = retrieve_texture_binding(target);

    std::vector<unsigned char> texels(size_t(width) * height * layers * 4, 0);
    for (unsigned z = 0; z < layers; ++z)
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) {
                // Patterns other than white and checker keep 0 in all four channels, alpha
                // included. In the checker, texel (2, 0, 0) with cell 2 gives 1 + 0 + 0, which is
                // odd and therefore 0, while (2, 2, 0) gives 255.
                unsigned char value = 0;
                if (pattern == PATTERN_WHITE)
                    value = 255;
                else if (pattern == PATTERN_CHECKER)
                    value = (x / cell + y / cell + z / cell) % 2 == 0 ? 255 : 0;
                unsigned char* texel = &texels[((size_t(z) * height + y) * width + x) * 4];
                texel[0] = texel[1] = texel[2] = texel[3] = value;
            }

    const size_t layer_bytes = size_t(width) * height * 4;
    DDS::Image_dds image;
    if (type == HWLIB::TEX_CUBEMAP) {
        std::vector<DDS::Texture_dds> faces;
        for (unsigned f = 0; f < 6; ++f)
            faces.emplace_back(width, height, 1, layer_bytes, &texels[f * layer_bytes]);
        image.create_texture_cubemap(4, ATTR::TYPE_RGBA, faces[0], faces[1], faces[2], faces[3],
                                     faces[4], faces[5], DDS::DDS_NONE);
    } else if (type == HWLIB::TEX_3D) {
        image.create_texture_3d(4, ATTR::TYPE_RGBA, DDS::Texture_dds(width, height, layers, texels.size(), texels.data()),
                                DDS::DDS_NONE);
    } else {
        image.create_texture_flat(4, ATTR::TYPE_RGBA, DDS::Texture_dds(width, height, 1, texels.size(), texels.data()),
                                  DDS::DDS_NONE);
    }
    texture->create(image, type);
    if (target)
        glBindTexture(target, GLuint(saved));
    return texture;
}

namespace {

// Sampling textures are filled on the CPU first: beyond this many bytes a request is refused
// rather than allowed to exhaust memory.
const std::uint64_t MAX_SAMPLING_BYTES = std::uint64_t(256) << 20;

// True when every size is from 1 to the driver's 3-D limit and the texels fit the budget.
bool sampling_size_ok(const char* what, long long w, long long h, long long d, long long texel_bytes)
{
    GLint limit = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &limit);
    // Stands in for the driver limit when the query yields nothing usable.
    if (limit <= 0)
        limit = 256;
    // The range test comes first, so the product below is formed only from positive, bounded
    // sizes. A volume of 256 x 256 x 1024 texels of 4 bytes is exactly 256 MB and still passes.
    const bool sizes = w >= 1 && h >= 1 && d >= 1 && w <= limit && h <= limit && d <= limit;
    if (sizes && std::uint64_t(w) * std::uint64_t(h) * std::uint64_t(d) * std::uint64_t(texel_bytes) <=
                     MAX_SAMPLING_BYTES)
        return true;
    OGL_ERROR(REND, 9, "Cannot build %s of %lld x %lld x %lld texels: each size must be from 1 to %d "
                       "and the texels at most %d MB.",
              what, w, h, d, int(limit), int(MAX_SAMPLING_BYTES >> 20));
    return false;
}

} // namespace

// Nearest filtering hands out stored samples unblended and needs no mip levels, and repeating
// tiles the pattern over the image. It must run after create(image), which sets linear filters,
// clamping and the highest anisotropy.
void Ogl_texture_manager::set_sampling_parameters(Ogl_texture* texture)
{
    texture->set_parameter(GL_TEXTURE_MIN_FILTER, int(GL_NEAREST));
    texture->set_parameter(GL_TEXTURE_MAG_FILTER, int(GL_NEAREST));
    texture->set_parameter(GL_TEXTURE_WRAP_S, int(GL_REPEAT));
    texture->set_parameter(GL_TEXTURE_WRAP_T, int(GL_REPEAT));
    texture->set_parameter(GL_TEXTURE_WRAP_R, int(GL_REPEAT));
    texture->set_parameter(GL_TEXTURE_MAX_ANISOTROPY_EXT, 1);
}

HWLIB::Hw_texture* Ogl_texture_manager::get_jitter_matrix(int resolution, int u, int v)
{
    // All three numbers form the key, so 2 x 8 and 4 x 4 are separate entries although both give 8
    // layers.
    for (const Jitter_matrix& entry : m_jitter)
        if (entry.resolution == resolution && entry.u == u && entry.v == v)
            return entry.texture;
    const long long r = resolution;
    // A texel holds two offset pairs, so u * v samples take half as many layers: 4 x 4 gives 8.
    // Negative counts become -1 and are refused by the size check, as is a product below 2. A
    // refused request is not stored and is checked again next time.
    const long long layers = (u >= 0 && v >= 0) ? (long long)u * v / 2 : -1;
    if (!sampling_size_ok("a jitter matrix", r, r, layers, 4))
        return nullptr;

    std::vector<unsigned char> texels(size_t(r * r * layers * 4));
    // Maps an offset from -0.5 up to but not including 0.5 onto a byte: -0.5 gives 0, 0 gives 128
    // and 0.25 gives 192. An offset of 0.5 would give 256, which no byte can hold.
    const auto to_byte = [](double offset) { return static_cast<unsigned char>(256.0 * (offset + 0.5)); };
    for (long long x = 0; x < r; ++x)
        for (long long y = 0; y < r; ++y) {
            const std::unique_ptr<SAMP::Raster_context_factory> factory = SAMP::Raster_context_factory::create();
            for (long long k = 0; k < layers; ++k) {
                double a = 0, b = 0, c = 0, d = 0;
                // Samples are numbered from 1: layer 0 takes 1 and 2, layer 1 takes 3 and 4.
                factory->context_get(int(x), int(y), unsigned(1 + 2 * k), &a, &b);
                factory->context_get(int(x), int(y), unsigned(2 + 2 * k), &c, &d);
                unsigned char* texel = &texels[size_t(((k * r + y) * r + x) * 4)];
                texel[0] = to_byte(a);
                texel[1] = to_byte(b);
                texel[2] = to_byte(c);
                texel[3] = to_byte(d);
            }
        }
    DDS::Image_dds image;
    image.create_texture_3d(4, ATTR::TYPE_RGBA,
                            DDS::Texture_dds(unsigned(r), unsigned(r), unsigned(layers), texels.size(), texels.data()),
                            DDS::DDS_NONE);
    // Frees the array before the upload to lower peak memory; this relies on the image holding its
    // own copy of the texels.
    texels = std::vector<unsigned char>();

    const int saved = retrieve_texture_binding(GL_TEXTURE_3D);
    Ogl_texture* texture = create_ogl_texture_buffer();
    texture->create(image, HWLIB::TEX_UNDEFINED);
    texture->bind();
    set_sampling_parameters(texture);
    texture->unbind();
    glBindTexture(GL_TEXTURE_3D, GLuint(saved));
    m_jitter.push_back({resolution, u, v, texture});
    return texture;
}

HWLIB::Hw_texture* Ogl_texture_manager::get_qmc_texture(int samples, int components, int width, int height)
{
    for (const QMC_texture& entry : m_qmc)
        if (entry.samples == samples && entry.components == components && entry.width == width &&
            entry.height == height)
            return entry.texture;
    const long long n = samples, w = width, h = height;
    // An unknown component count is budgeted at 4 bytes per texel, just to have the sizes checked;
    // no values are computed for it.
    const bool known = components >= 1 && components <= 4;
    if (!sampling_size_ok("a QMC texture", w, h, n, known ? components * 4 : 4))
        return nullptr;

    HWLIB::Hw_pixmap_format_enum format = HWLIB::PIXFMT_UNDEFINED;
    switch (components) {
    case 1: format = HWLIB::PIXFMT_A32F; break;
    case 2: format = HWLIB::PIXFMT_L32A32F; break;
    case 3: format = HWLIB::PIXFMT_R32G32B32F; break;
    case 4: format = HWLIB::PIXFMT_R32G32B32A32F; break;
    default: break;
    }
    // An unknown component count makes a texture without image, so there is nothing to fill.
    std::vector<float> values;
    if (known) {
        const long long c = components;
        values.resize(size_t(n * c * w * h));
        const SAMP::Halton_mapper mapper{unsigned(width), unsigned(height)};
        for (long long x = 0; x < w; ++x)
            for (long long y = 0; y < h; ++y) {
                // Created once per pixel and never sampled itself: each layer works on a copy or
                // on a context derived from it.
                const SAMP::Sample_context base = mapper.context_get(unsigned(x), unsigned(y), 0, nullptr, nullptr);
                SAMP::Sample_context current = base;
                for (long long k = 0; k < n; ++k) {
                    // A texel takes c successive values from one context. With w and h 4 and c 2,
                    // component 1 of x 3, y 0, k 1 goes to index 39.
                    for (long long j = 0; j < c; ++j)
                        values[size_t(((k * h + y) * w + x) * c + j)] = float(current.sample());
                    // Derives the next layer from base, not from the context just sampled. Layer 0
                    // uses base itself, and layer k after it uses sub-context k - 1.
                    current = SAMP::Sample_context::sub(base, std::uint32_t(k), std::uint32_t(n));
                }
            }
    }

    const int saved = retrieve_texture_binding(GL_TEXTURE_3D);
    Ogl_texture* texture = create_ogl_texture_buffer();
    // An unknown component count arrives with the undefined format, so create reports it and
    // leaves the texture without an image.
    texture->create(values.empty() ? nullptr : values.data(), GL_TEXTURE_3D, format, unsigned(w),
                    unsigned(h), unsigned(n));
    // Raw creation sets no filter, and GL's default would read mip levels this texture does not
    // have.
    set_sampling_parameters(texture);
    glBindTexture(GL_TEXTURE_3D, GLuint(saved));
    m_qmc.push_back({samples, components, width, height, texture});
    return texture;
}

} // namespace OPENGL
} // namespace QV
