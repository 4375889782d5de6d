// What assimp reads from its test models, as a text scene file (see assimp_scene.h).
#include "impexp/testing/assimp/assimp_scene.h"

#include <assimp/scene.h>

#include <dirent.h>

#include <charconv>
#include <cstring>

namespace QV {
namespace IMPEXP {
namespace TESTING {

// std::to_chars ignores the locale and writes no terminating zero, so the string is built from the
// pointer it returns.
std::string shortest_text(float value)
{
    char buffer[32];
    std::string s(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    // Whole numbers come out bare, so 2 becomes "2.0". Text with an exponent, as well as "inf" and
    // "nan", contains one of the other letters and stays as it is.
    if (s.find_first_of(".eni") == std::string::npos)
        s += ".0";
    return s;
}

// Unlike the float version this adds no point: 1 stays "1".
std::string shortest_text(double value)
{
    char buffer[40];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

namespace {

// Appends the highest byte first whatever the host's byte order; the bits of 1.0f become 3F 80 00
// 00.
void word(std::string& bytes, uint32_t w)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((w >> shift) & 0xFF);
}

} // namespace

uint32_t bits(float f)
{
    // memcpy reads the float's bits without breaking the aliasing rules, as a pointer cast would.
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// The triangles of a mesh: faces of other sizes (points, lines) are not written.
std::vector<unsigned> triangles(const aiMesh& mesh)
{
    // Three entries per triangle in a flat list, so the size is a multiple of 3 and callers get
    // the triangle count by dividing.
    std::vector<unsigned> corners;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f)
        if (mesh.mFaces[f].mNumIndices == 3)
            corners.insert(corners.end(), mesh.mFaces[f].mIndices, mesh.mFaces[f].mIndices + 3);
    return corners;
}

// All forms describe the same vertices and triangles, so the results of reading them can be
// compared. Any form other than 0, 1 or 2 is written as a polygon group.
std::string object_text(const aiMesh& mesh, unsigned index, int form)
{
    const std::vector<unsigned> corners = triangles(mesh);
    const unsigned n = mesh.mNumVertices, t = unsigned(corners.size() / 3);
    // The name must match the one scene_text() gives the material with this index.
    const std::string material = "\"mat_" + std::to_string(mesh.mMaterialIndex) + "\"";
    std::string s = "object \"mesh_" + std::to_string(index) + "_" + std::to_string(form) + "\"";
    s += form == 2 ? " tagged\n" : "\n";
    auto position = [&](unsigned v) {
        const aiVector3D& p = mesh.mVertices[v];
        return shortest_text(p.x) + " " + shortest_text(p.y) + " " + shortest_text(p.z);
    };
    if (form == 0) {
        // The old form keeps positions and vertices apart: first the position list, then for each
        // vertex the index of its position, here simply its own number, then the triangles.
        s += "trilist vector [" + std::to_string(n) + "] vertex [" + std::to_string(n) + "] p triangle [" +
             std::to_string(t) + "]\n[";
        for (unsigned v = 0; v < n; ++v)
            s += position(v) + "\n";
        s += "]\n[";
        for (unsigned v = 0; v < n; ++v)
            s += std::to_string(v) + " ";
        s += "]\n[";
        // The material name stands before the first triangle only; those after it are written
        // without one.
        for (size_t c = 0; c < corners.size(); c += 3)
            s += (c == 0 ? material + " " : std::string()) + std::to_string(corners[c]) + " " +
                 std::to_string(corners[c + 1]) + " " + std::to_string(corners[c + 2]) + "\n";
        s += "]\nend trilist\n";
    } else if (form == 1 || form == 2) {
        s += "trilist vertex " + std::to_string(n) + " p triangle " + std::to_string(t) + "\n";
        if (form == 1) {
            s += "[";
            for (unsigned v = 0; v < n; ++v)
                s += position(v) + "\n";
            s += "]\n[";
            for (size_t c = 0; c < corners.size(); c += 3)
                s += (c == 0 ? material + " " : std::string()) + std::to_string(corners[c]) + " " +
                     std::to_string(corners[c + 1]) + " " + std::to_string(corners[c + 2]) + "\n";
            s += "]\n";
        } else {
            // Binary blocks stand between backquotes. Each vertex takes three 4-byte words, so 8
            // vertices make 96 bytes.
            s += "scalar `";
            for (unsigned v = 0; v < n; ++v) {
                word(s, bits(mesh.mVertices[v].x));
                word(s, bits(mesh.mVertices[v].y));
                word(s, bits(mesh.mVertices[v].z));
            }
            // The corner count goes before its block: 12 triangles give 36 corners and 144 bytes.
            s += "` " + std::to_string(corners.size()) + " `";
            for (unsigned c : corners)
                word(s, c);
            s += "` " + std::to_string(t) + " `";
            // Here the material is a number repeated for each triangle, where the text forms give
            // a name once.
            for (unsigned k = 0; k < t; ++k)
                word(s, mesh.mMaterialIndex);
            s += "`\n";
        }
        s += "end trilist\n";
    } else {
        s += "group\n";
        // As in form 0, positions come first, then one "v" line per vertex naming its position,
        // then the "p" lines with the corners.
        for (unsigned v = 0; v < n; ++v)
            s += position(v) + "\n";
        for (unsigned v = 0; v < n; ++v)
            s += "v " + std::to_string(v) + "\n";
        for (size_t c = 0; c < corners.size(); c += 3)
            s += "p " + (c == 0 ? material + " " : std::string()) + std::to_string(corners[c]) + " " +
                 std::to_string(corners[c + 1]) + " " + std::to_string(corners[c + 2]) + "\n";
        s += "end group\n";
    }
    return s + "end object\n";
}

// A mesh used by several nodes gives one entry for each use. The scene must have a root node,
// which is read without a test.
std::vector<Placed> placements(const aiScene& scene)
{
    std::vector<Placed> placed;
    struct Entry {
        const aiNode* node;
        aiMatrix4x4 world;
    };
    std::vector<Entry> stack = {{scene.mRootNode, scene.mRootNode->mTransformation}};
    while (!stack.empty()) {
        // Taken as a copy, since pop_back() destroys the element and the pushes below may move the
        // stack.
        const Entry entry = stack.back();
        stack.pop_back();
        for (unsigned m = 0; m < entry.node->mNumMeshes; ++m) {
            Placed p;
            p.mesh = entry.node->mMeshes[m];
            // assimp's matrices take column vectors; the scene's transforms take rows.
            for (unsigned r = 0; r < 4; ++r)
                for (unsigned c = 0; c < 4; ++c)
                    p.transform[4 * r + c] = double(entry.world[c][r]);
            placed.push_back(p);
        }
        // The parent's world matrix stands on the left, as column vectors require. Children are
        // popped in reverse, so the last child's subtree is listed first.
        for (unsigned k = 0; k < entry.node->mNumChildren; ++k)
            stack.push_back({entry.node->mChildren[k], entry.world * entry.node->mChildren[k]->mTransformation});
    }
    return placed;
}

std::vector<std::string> assimp_models()
{
    std::vector<std::string> files;
    for (const char* folder : {"OBJ", "Collada"}) {
        const std::string path = std::string(VESK_ASSIMP_MODELS) + "/" + folder;
        DIR* directory = opendir(path.c_str());
        // A folder that cannot be opened is skipped, so the list may be empty.
        if (!directory)
            continue;
        // readdir() gives no fixed order, and the files are not sorted afterwards.
        while (dirent* entry = readdir(directory)) {
            const std::string name = entry->d_name;
            const size_t dot = name.rfind('.');
            const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
            if (extension == "obj" || extension == "dae" || extension == "DAE")
                files.push_back(path + "/" + name);
        }
        closedir(directory);
    }
    return files;
}

// Materials come first, then objects, then instances, so each name is defined before it is used.
// The binary form puts raw bytes, zeros included, into the string, so its length must come from
// size().
std::string scene_text(const aiScene& scene, std::vector<Placed>* placed_out)
{
    std::string qv;
    for (unsigned m = 0; m < scene.mNumMaterials; ++m)
        qv += "material \"mat_" + std::to_string(m) + "\" end material\n";
    // Meshes without triangles are left out here and again in the instance loop; both tests must
    // agree, or an instance would name an object that was not written.
    for (unsigned i = 0; i < scene.mNumMeshes; ++i)
        if (!triangles(*scene.mMeshes[i]).empty())
            for (int form = 0; form < 4; ++form)
                qv += object_text(*scene.mMeshes[i], i, form);
    std::vector<Placed> placed = placements(scene);
    for (size_t k = 0; k < placed.size(); ++k) {
        Placed& p = placed[k];
        if (triangles(*scene.mMeshes[p.mesh]).empty())
            continue;
        // The number is the position in the placement list, so skipped entries leave gaps: inst_0
        // may be followed by inst_2. Instances refer to form 0 only.
        p.instance = "inst_" + std::to_string(k);
        qv += "instance \"" + p.instance + "\" \"mesh_" + std::to_string(p.mesh) + "_0\" transform";
        for (double v : p.transform)
            qv += " " + shortest_text(v);
        qv += " end instance\n";
    }
    if (placed_out)
        *placed_out = std::move(placed);
    return qv;
}

} // namespace TESTING
} // namespace IMPEXP
} // namespace QV
