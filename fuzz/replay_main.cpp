// Replays fuzz inputs through one target's LLVMFuzzerTestOneInput in an
// ordinary program, so that every input the fuzzer once found (and the
// seeds) is run by every build, with any compiler.
//
//   <target>_replay PATH...             replay each file, or each file in
//                                       each directory (sorted)
//   <target>_replay --write-seeds DIR   write the target's seed inputs
//
// A failed property aborts, which fails the test; the exit status is 0
// once every input has run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size);
using fuzz_seed_list = std::vector<std::pair<std::string, std::vector<uint8_t>>>;
fuzz_seed_list trevanix_fuzz_seeds() __attribute__((weak));

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_all(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int write_seeds(const fs::path &dir) {
  if (trevanix_fuzz_seeds == nullptr) {
    std::fprintf(stderr, "this target has no seed generator\n");
    return 1;
  }
  fs::create_directories(dir);
  for (const auto &[name, bytes] : trevanix_fuzz_seeds()) {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == "--write-seeds") return write_seeds(argv[2]);

  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const fs::path path(argv[i]);
    if (fs::is_directory(path)) {
      for (const auto &entry : fs::directory_iterator(path)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else if (fs::exists(path)) {
      files.push_back(path);
    }
  }
  std::sort(files.begin(), files.end());

  // The empty input and the seeds run first, so a target without a corpus
  // is still exercised.
  LLVMFuzzerTestOneInput(nullptr, 0);
  std::size_t seeds = 0;
  if (trevanix_fuzz_seeds != nullptr) {
    for (const auto &seed : trevanix_fuzz_seeds()) {
      LLVMFuzzerTestOneInput(seed.second.data(), seed.second.size());
      ++seeds;
    }
  }
  for (const auto &file : files) {
    const auto bytes = read_all(file);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("replayed %zu files and %zu generated seeds\n", files.size(), seeds);
  return 0;
}
