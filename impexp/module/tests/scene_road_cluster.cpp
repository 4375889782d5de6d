// The road of a scene file when the user's job outgrows one machine: three host processes join
// one cluster over the mesh (an etcd server of the test's own), the first loads, traverses and
// renders the scene, and the frame's tiles run on the others too. The image (its floats, in an
// OpenEXR file) must be the one a host alone renders, shaded as that host shades it, but for
// the precision a tile's colours keep on their way back from another host; and a host that
// goes away in the middle of a frame must lose no tile.
#include "sched/net/mesh/testing/host_cluster_fixture.h"

#include "road_picture.h"
#include "render_host_stats.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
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
    // The jobs the host has run so far.
    int executed(int i)
    {
        const int count = ROAD::executed_jobs(Host_cluster::ask(host(i), "stats", "stats ", LIMIT));
        EXPECT_GE(count, 0) << "host " << i << " tells no counts";
        return count;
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

// A tile traced on another host comes back as shared-exponent colour (three 8-bit mantissas of
// the brightest channel's exponent) and an alpha byte, and the frame takes it as it came: a
// value may be off by up to the brightest channel's value / 256 (the mantissa is cut, then read
// back at the middle of its step) and the alpha by up to 1/255. What a host alone traced holds
// its floats. The frames agree when no value is off by more; the text names the values that
// are, the first few with their place.
std::string disagreements(const std::vector<float>& alone, const std::vector<float>& shared)
{
    if (alone.size() != shared.size())
        return "frames of " + std::to_string(alone.size()) + " and " + std::to_string(shared.size()) + " values";
    std::string text;
    size_t count = 0;
    for (size_t i = 0; i + 4 <= alone.size(); i += 4) {
        const float brightest = std::max({alone[i], alone[i + 1], alone[i + 2], 0.0f});
        for (size_t k = 0; k < 4; ++k) {
            const float off = std::fabs(shared[i + k] - alone[i + k]);
            const float allowed = k < 3 ? brightest / 256.0f * 1.0001f + 1e-30f : 1.0001f / 255.0f;
            if (!(off <= allowed) && ++count <= 6) {
                char value[96];
                std::snprintf(value, sizeof value, " [%zu] %.9g, not %.9g", i + k, shared[i + k], alone[i + k]);
                text += value;
            }
        }
    }
    return count ? std::to_string(count) + " values differ:" + text : std::string();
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
// whichever host traced them, within what the way back of a tile keeps of its colours, and the
// hosts that joined trace some of them.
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
            // A host answers commands once its modules have started: then it takes tiles.
            for (int i : {2, 3})
                ASSERT_EQ(Host_cluster::ask(host(i), "stats", "stats ", LIMIT).rfind("stats ", 0), 0u)
                    << "host " << i;
        }
        const int before = executed(2) + executed(3);
        const std::vector<float> shared = pixels(render(host(1), std::string("shared_") + renderer, "road_update.qv", renderer));
        EXPECT_EQ(disagreements(alone, shared), "") << "the frames of one and of three hosts differ";
        if (std::string(renderer) == "rt_bsp") {
            EXPECT_GT(executed(2) + executed(3), before) << "the hosts that joined traced nothing";
        }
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
    EXPECT_EQ(disagreements(alone, pixels(file)), "") << "the frame lost tiles with the host that went";
}

} // namespace
