#include "scene_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace trevanix::bench {
namespace {

// The synthesiser and the cache folder are fixed by the build; both can be
// overridden from the environment.
std::string setting(const char *variable, const char *built_in) {
  const char *v = std::getenv(variable);
  return v != nullptr && *v != '\0' ? std::string(v) : std::string(built_in);
}

std::string scene_path(const scene_spec &scene, uint32_t chip_samples, double seconds) {
  std::ostringstream name;
  name << scene.file_tag << "-" << 2 * chip_samples << "msps-" << seconds << "s.u16";
  return (std::filesystem::path(setting("TREVANIX_BENCH_SCENES", TREVANIX_BENCH_SCENE_DIR)) /
          name.str())
      .string();
}

void render(const scene_spec &scene, uint32_t chip_samples, double seconds,
            const std::string &path) {
  const std::string synth = setting("TREVANIX_BENCH_SYNTH", TREVANIX_BENCH_SYNTH);
  if (synth.empty()) throw std::runtime_error("no synthesiser: set TREVANIX_BENCH_SYNTH");
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const std::string partial = path + ".partial";
  std::ostringstream cmd;
  cmd << "'" << synth << "' synth --rate " << 2 * chip_samples << " --seconds " << seconds
      << " --aircraft " << scene.aircraft << " --replies-rate " << scene.replies_rate
      << " --modeac-rate " << scene.modeac_rate << " --seed 1 -o '" << partial << "'";
  std::fprintf(stderr, "rendering %s\n", path.c_str());
  if (std::system(cmd.str().c_str()) != 0) {
    throw std::runtime_error("synthesiser failed: " + cmd.str());
  }
  std::filesystem::rename(partial, path);
}

}  // namespace

const std::vector<scene_spec> &scene_specs() {
  // busy: 300 aircraft at about 33 Mode S frames each per second (~10,000/s)
  // with 5,000 Mode A/C replies a second. Traffic scenes run at the
  // defaults and again at threshold 3, the strict setting earlier tables
  // used. permissive: the quiet noise with a threshold that lets a few
  // percent of all positions through.
  static const std::vector<scene_spec> specs = {
      {"quiet", 0, 0.0, 0.0, {default_threshold, 3.0f}, "quiet"},
      {"ordinary", 30, 1.0, 20.0, {default_threshold, 3.0f}, "ordinary"},
      {"busy", 300, 30.0, 5000.0, {default_threshold, 3.0f}, "busy"},
      {"permissive", 0, 0.0, 0.0, {9.0f}, "quiet"},
  };
  return specs;
}

const scene_spec &scene_named(const std::string &name) {
  for (const scene_spec &s : scene_specs()) {
    if (s.name == name) return s;
  }
  throw std::runtime_error("no scene " + name);
}

std::vector<uint16_t> load_scene(const scene_spec &scene, uint32_t chip_samples, double seconds) {
  const std::string path = scene_path(scene, chip_samples, seconds);
  if (!std::filesystem::exists(path)) render(scene, chip_samples, seconds, path);
  const auto bytes = std::filesystem::file_size(path);
  std::vector<uint16_t> samples(bytes / 2);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char *>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  if (!in) throw std::runtime_error("cannot read " + path);
  return samples;
}

}  // namespace trevanix::bench
