// The GPU renderer's frame when its tiles are shared out over a rendering cluster: a host alone
// renders the scene file with "gpu", a second host joins, and the same scene, loaded into
// another assembly, renders again with its tiles delegated. Each host draws on the test's X
// display (Mesa's llvmpipe) and a tile comes back in its canvas's type, so the two frames hold
// the same values.
#include "sched/net/mesh/testing/host_cluster_fixture.h"

#include "road_picture.h"
#include "render_host_stats.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using QV::NET::MESH::TESTING::Host_cluster;
using QV::NET::MESH::TESTING::Process;

const std::string DATA = IMPEXP_MODULE_TEST_DIR "data/";
const double LIMIT = 120.0;
// GPU jobs go to any host's GPU ("gpu" on; local keeps them home), and a frame has sixteen
// tiles to share out, each given to a GPU host drawn at random.
const std::map<std::string, std::string> HOST_ENVIRONMENT = {
    {"VESK_CLUSTER_LEASE_TTL", "4"}, {"VESK_RENDER_HOST_SETTINGS", "gpu=on tile_split=4x4"}};

class Scene_road_gpu_cluster : public QV::NET::MESH::TESTING::Host_cluster_test {
protected:
    Scene_road_gpu_cluster() : Host_cluster_test(VESK_GPU_RENDER_HOST, false, LIMIT) {}
    ~Scene_road_gpu_cluster() override
    {
        for (const std::string& file : files)
            std::remove(file.c_str());
    }

    void start(int i)
    {
        std::string line;
        Process* process = m_cluster.start_host(i, HOST_ENVIRONMENT, &line);
        ASSERT_NE(process, nullptr);
        ASSERT_EQ(line, "id " + std::to_string(i));
    }
    // Renders the scene file on host 1 and answers the frame's pixels.
    std::vector<float> render(const std::string& assembly, const std::string& scene)
    {
        files.push_back(::testing::TempDir() + std::to_string(getpid()) + "_gpu_cluster_" + assembly + ".exr");
        const std::string file = files.back();
        EXPECT_TRUE(host(1)->send_line("render " + assembly + " " + DATA + scene + " gpu 48 36 " + file));
        std::string answer;
        EXPECT_TRUE(host(1)->wait_for([&](const std::string& line) {
            answer = line;
            return line.rfind("rendered ", 0) == 0 || line.rfind("error ", 0) == 0;
        }, LIMIT));
        EXPECT_EQ(answer, "rendered " + file);
        ROAD::Picture picture = ROAD::read_picture(file);
        EXPECT_TRUE(picture.error.empty()) << picture.error;
        return picture.pixels;
    }
    // The jobs the host has run so far.
    int executed(int i)
    {
        const int count = ROAD::executed_jobs(Host_cluster::ask(host(i), "stats", "stats ", LIMIT));
        EXPECT_GE(count, 0) << "host " << i << " tells no counts";
        return count;
    }

    std::vector<std::string> files;
};

TEST_F(Scene_road_gpu_cluster, tiles_drawn_by_another_host_give_the_frame_of_one_host)
{
    start(1);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<float> alone = render("alone", "road_update.qv");
    ASSERT_FALSE(alone.empty());
    size_t covered = 0;
    for (size_t i = 3; i < alone.size(); i += 4)
        covered += alone[i] > 0.0f;
    EXPECT_GT(covered, 100u) << "the frame shows the scene";

    start(2);
    ASSERT_FALSE(HasFatalFailure());
    // A host answers commands once its modules have started: then it takes tiles.
    ASSERT_EQ(Host_cluster::ask(host(2), "stats", "stats ", LIMIT).rfind("stats ", 0), 0u);
    const int before = executed(2);
    // The first host hears of the second one's GPU a little after the second one answers: the
    // frames before that are drawn at home. Each frame must be the frame of one host.
    for (int frame = 0; frame < 5 && executed(2) == before; ++frame) {
        const std::vector<float> shared = render("shared_" + std::to_string(frame), "road_update.qv");
        ASSERT_EQ(alone.size(), shared.size());
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < alone.size(); ++i)
            if (alone[i] != shared[i] && differ++ == 0)
                first = i;
        EXPECT_EQ(differ, 0u) << "first at value " << first << ": " << shared[first] << ", not " << alone[first];
    }
    EXPECT_GT(executed(2), before) << "the host that joined drew no tile; host 1 "
                                   << Host_cluster::ask(host(1), "stats", "stats ", LIMIT) << ", host 2 "
                                   << Host_cluster::ask(host(2), "stats", "stats ", LIMIT);
}

} // namespace
