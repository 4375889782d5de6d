/*
 * Lists pairs of benchmark names, the measured case first and the one it is held against second,
 * and hands them with the command line to run_with_ratios. The names must match those the
 * benchmark library builds from function and argument, so Arg(1 << 10) appears as "/1024". A
 * renamed case or changed size has to be followed here.
 */
#include "bench/ratio_reporter.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<vesk_bench::Ratio_pair> pairs;
    for (const char* size : {"1024", "65536", "1048576"}) {
        const std::string n = size;
        pairs.push_back({"write_float_vector/" + n, "memcpy_floats/" + n});
        pairs.push_back({"write_float_vector/" + n, "memcpy_floats_new_buffer/" + n});
        pairs.push_back({"read_float_vector/" + n, "memcpy_floats/" + n});
        pairs.push_back({"write_float_vector/" + n, "cereal_write_float_vector/" + n});
        pairs.push_back({"read_float_vector/" + n, "cereal_read_float_vector/" + n});
        pairs.push_back({"write_float_vector/" + n, "cereal_binary_write_float_vector/" + n});
        pairs.push_back({"read_float_vector/" + n, "cereal_binary_read_float_vector/" + n});
        pairs.push_back({"write_floats/" + n, "memcpy_floats/" + n});
    }
    // The shared-object cases are registered for 1 << 10 and 1 << 16 only, so they have no pair at
    // 1048576.
    for (const char* size : {"1024", "65536"}) {
        const std::string n = size;
        pairs.push_back({"write_shared_objects/" + n, "cereal_write_shared_objects/" + n});
        pairs.push_back({"read_shared_objects/" + n, "cereal_read_shared_objects/" + n});
    }
    pairs.push_back({"compressed_floats/65536", "zlib_compress_floats/65536"});
    return vesk_bench::run_with_ratios(argc, argv, pairs);
}
