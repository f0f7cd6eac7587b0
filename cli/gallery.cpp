// `effects gallery`: an offline web page with every effect's animation.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "component/effect_table.hpp"
#include "imageio/atomic_file.hpp"
#include "imageio/errors.hpp"
#include "render/gallery.hpp"
#include "render/gallery_page.hpp"
#include "render/inputs.hpp"
#include "render/options.hpp"
#include "render/output_check.hpp"

namespace StandardEffects::cli {
namespace {

using namespace StandardEffects::render;
namespace fs = std::filesystem;

struct GalleryOptions {
  std::vector<std::string> pictures;
  std::string output = "gallery", size = "240x160", frames = "30", fps = "30", fit = "contain",
              background = "black", filter = "nearest", quality = "75", jobs;
  bool force = false, quiet = false;
};

// True when `page` is missing or is a page this command wrote.
bool page_is_ours_or_missing(const fs::path& page) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(page, ec))) return true;
  if (!fs::is_regular_file(fs::symlink_status(page, ec))) return false;
  std::ifstream in(page, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head.find(gallery_marker) != std::string::npos;
}

int run_gallery(const GalleryOptions& o) {
  // A BadOption is a usage error.
  if (o.pictures.size() != 0 && o.pictures.size() != 2)
    throw BadOption(fmt::format("give two pictures, OLD and NEW, or none for the built-in demo pictures (got {})",
                                o.pictures.size()));
  const Size size = parse_size(o.size);
  if (size.width > max_side_of(Format::webp) || size.height > max_side_of(Format::webp))
    throw BadOption(fmt::format("--size: WebP pictures are at most {} pixels on a side", max_side_of(Format::webp)));
  const int frames = parse_int_in_range(o.frames, "--frames", 1, max_frames);
  const FrameRate fps = parse_frame_rate(o.fps);
  const Fit fit = parse_fit(o.fit);
  const picture::Rgba8 background = parse_colour(o.background);
  const Filter filter = parse_filter(o.filter);
  const int quality = parse_int_in_range(o.quality, "--quality", 0, 100);
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const unsigned jobs =
      o.jobs.empty() ? hardware : static_cast<unsigned>(parse_int_in_range(o.jobs, "--jobs", 1, 256));
  if (o.output.empty()) throw BadOption("-o: the folder name is empty");

  const InputPictures in = load_input_pictures(o.pictures, size);

  const fs::path folder = o.output;
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (fs::exists(status) && !fs::is_directory(status)) throw imageio::IoError(folder, "exists and is not a folder");
  if (!fs::exists(status)) {
    fs::create_directories(folder, ec);
    if (ec) throw imageio::IoError(folder, fmt::format("cannot create the folder: {}", ec.message()));
  }
  const fs::path page_path = folder / gallery_page_name;
  if (!o.force && !page_is_ours_or_missing(page_path))
    throw imageio::IoError(page_path, "exists and was not written by `effects gallery` (add --force to replace it)");
  for (const fs::path& input : in.files) {
    // The gallery's own names never match a picture given to it, unless one
    // of them is that very file.
    for (std::int16_t e = first_effect; e <= last_effect; ++e)
      check_output_target(folder / gallery_image_name(e), {input}, true);
    check_output_target(page_path, {input}, true);
  }

  imageio::install_cleanup_handlers();
  GalleryJob job;
  job.folder = folder;
  job.stage = make_stage(in.old_picture, in.new_picture, size, fit, background);
  job.schedule = make_schedule(frames, Ease::linear);
  job.filter = filter;
  job.sink.size = size;
  job.sink.fps = fps;
  job.sink.background = background;
  job.sink.quality = quality;
  job.sink.webp_method = 2;
  job.threads = jobs;
  for (std::int16_t e = first_effect; e <= last_effect; ++e) job.effects.push_back(e);

  {
    Progress progress("gallery", static_cast<std::int64_t>(job.effects.size() * job.schedule.values.size()),
                      !o.quiet);
    render_gallery_images(job, progress);
  }

  GalleryPage page;
  page.size = size;
  page.frames = frames;
  page.fps = fps;
  page.pictures = in.description;
  page.effects = job.effects;
  const std::string html = gallery_html(page);
  imageio::AtomicFile out(page_path);
  out.write(html.data(), html.size());
  out.commit();

  const fs::path shown = fs::absolute(page_path, ec).lexically_normal();
  const std::string line = fmt::format("{}\n", (ec ? page_path : shown).string());
  std::fwrite(line.data(), 1, line.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

Command add_gallery_command(CLI::App& parent) {
  auto o = std::make_shared<GalleryOptions>();
  CLI::App* app = parent.add_subcommand("gallery", "Write a web page showing every effect as a looping animation");
  app->add_option("pictures", o->pictures, "OLD NEW: the pictures to go from and to (default: built-in demo pictures)")->type_name("FILE");
  app->add_option("-o,--output", o->output, "the folder for index.html and the animations (default: gallery)")->type_name("DIR");
  app->add_option("--size", o->size, "size of each animation, WxH in pixels (default 240x160)")->type_name("WxH");
  app->add_option("--frames", o->frames, "M: frames 0 to M of each effect (default 30)")->type_name("M");
  app->add_option("--fps", o->fps, "frames per second (default 30)")->type_name("F");
  app->add_option("--fit", o->fit, "how pictures meet the size: none, stretch, contain or cover (default contain)")->type_name("FIT");
  app->add_option("--background", o->background, "background colour (default black)")->type_name("COLOUR");
  app->add_option("--filter", o->filter, "sampling: nearest or bilinear (default nearest)")->type_name("FILTER");
  app->add_option("--quality", o->quality, "WebP quality, 0 to 100 (default 75)")->type_name("Q");
  app->add_option("--jobs", o->jobs, "effects rendered at once (default: one per processor)")->type_name("N");
  app->add_flag("--force", o->force, "replace an index.html that this command did not write");
  app->add_flag("-q,--quiet", o->quiet, "no progress bar");
  return {app, [o]() { return run_gallery(*o); }};
}

}  // namespace StandardEffects::cli
