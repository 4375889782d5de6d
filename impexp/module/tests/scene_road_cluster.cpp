// The road of a scene file when the user's job outgrows one machine: three host processes join
// one cluster over the mesh (an etcd server of the test's own), the first loads, traverses and
// renders the scene, and the frame's tiles run on the others too. The image must be the one a
// host alone renders, bit for bit (its floats, in an OpenEXR file), shaded as that host shades
// it, and a host that goes away in the middle of a frame must lose no tile.
#include "sched/net/mesh/testing/host_cluster_fixture.h"

#include "road_picture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <array>
#include <set>
#include <string>
#include <vector>

namespace {

using QV::NET::MESH::TESTING::Host_cluster;
using QV::NET::MESH::TESTING::Process;

const std::string DATA = IMPEXP_MODULE_TEST_DIR "data/";
const double LIMIT = 120.0;
const std::map<std::string, std::string> STEADY_LEASES = {{"VESK_CLUSTER_LEASE_TTL", "4"}};

class Scene_road_cluster : public QV::NET::MESH::TESTING::Host_cluster_test {
protected:
    Scene_road_cluster() : Host_cluster_test(VESK_RENDER_HOST, false, LIMIT) {}
    ~Scene_road_cluster() override
    {
        for (const std::string& file : files)
            std::remove(file.c_str());
    }

    // Hosts `first` to `last` join; host i gets id i.
    void start(int first, int last)
    {
        for (int i = first; i <= last; ++i) {
            std::string line;
            Process* process = m_cluster.start_host(i, STEADY_LEASES, &line);
            ASSERT_NE(process, nullptr);
            ASSERT_EQ(line, "id " + std::to_string(i));
        }
    }
    std::string out(const std::string& name)
    {
        files.push_back(::testing::TempDir() + std::to_string(getpid()) + "_cluster_" + name + ".exr");
        return files.back();
    }
    // Renders the scene file on the host and answers the image file.
    std::string render(Process* process, const std::string& assembly, const std::string& scene,
                       const std::string& renderer)
    {
        const std::string file = out(assembly);
        EXPECT_TRUE(process->send_line("render " + assembly + " " + DATA + scene + " " + renderer + " 48 36 " + file));
        std::string answer;
        EXPECT_TRUE(process->wait_for([&](const std::string& line) {
            answer = line;
            return line.rfind("rendered ", 0) == 0 || line.rfind("error ", 0) == 0;
        }, LIMIT));
        EXPECT_EQ(answer, "rendered " + file);
        return file;
    }
    // The pixels of the frame; a frame that did not come about fails the test.
    std::vector<float> pixels(const std::string& file)
    {
        ROAD::Picture picture = ROAD::read_picture(file);
        EXPECT_TRUE(picture.error.empty()) << picture.error;
        return picture.pixels;
    }

    std::vector<std::string> files;
};

// Where two frames differ: how many values, and the first few with their place.
std::string differences(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return "frames of " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + " values";
    std::string text;
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && ++count <= 6) {
            char value[96];
            std::snprintf(value, sizeof value, " [%zu] %.9g, not %.9g", i, b[i], a[i]);
            text += value;
        }
    return std::to_string(count) + " values differ:" + text;
}

// The colours of the covered pixels (alpha above 0): a lit frame has a colour for nearly every
// pixel, an unshaded one a single colour.
size_t covered_colours(const std::vector<float>& pixels)
{
    std::set<std::array<float, 3>> colours;
    for (size_t i = 0; i + 4 <= pixels.size(); i += 4)
        if (pixels[i + 3] > 0.0f)
            colours.insert({pixels[i], pixels[i + 1], pixels[i + 2]});
    return colours.size();
}

// A host alone renders the reference; two more join, and the same scene, loaded into another
// assembly, renders again with its tiles shared out. What each host's tiles show is the same
// whichever host traced them: the hosts that join take tiles before their render modules have
// finished starting, and the frame shows it when a tile runs without what it shades with.
TEST_F(Scene_road_cluster, a_frame_rendered_by_three_hosts_is_the_frame_of_one)
{
    start(1, 1);
    ASSERT_FALSE(HasFatalFailure());
    for (const char* renderer : {"rt_bsp", "rt_rt"}) {
        SCOPED_TRACE(renderer);
        const std::vector<float> alone = pixels(render(host(1), std::string("alone_") + renderer, "road_update.qv", renderer));
        ASSERT_FALSE(alone.empty());
        // The box and the ground under the lamp, each point in a light of its own.
        EXPECT_GT(covered_colours(alone), 100u) << "the frame is not shaded";
        if (m_cluster.size() == 1) {
            start(2, 3);
            ASSERT_FALSE(HasFatalFailure());
        }
        const std::vector<float> shared = pixels(render(host(1), std::string("shared_") + renderer, "road_update.qv", renderer));
        EXPECT_TRUE(shared == alone) << "the frames of one and of three hosts differ: " << differences(alone, shared);
    }
}

// A host that is killed while the frame's tiles are out: its tiles run elsewhere, and the frame
// is whole.
TEST_F(Scene_road_cluster, a_host_killed_during_a_frame_loses_no_tile)
{
    start(1, 1);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<float> alone = pixels(render(host(1), "alone", "road_update.qv", "rt_bsp"));
    ASSERT_FALSE(alone.empty());
    start(2, 3);
    ASSERT_FALSE(HasFatalFailure());
    const std::string file = out("killed");
    ASSERT_TRUE(host(1)->send_line("render killed " + DATA + "road_update.qv rt_bsp 48 36 " + file));
    host(3)->signal(SIGKILL);
    host(3)->wait(LIMIT);
    std::string answer;
    EXPECT_TRUE(host(1)->wait_for([&](const std::string& line) {
        answer = line;
        return line.rfind("rendered ", 0) == 0 || line.rfind("error ", 0) == 0;
    }, LIMIT));
    ASSERT_EQ(answer, "rendered " + file);
    const std::vector<float> killed = pixels(file);
    EXPECT_TRUE(killed == alone) << "the frame lost tiles with the host that went: " << differences(alone, killed);
}

} // namespace
