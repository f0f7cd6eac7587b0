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
#include "cli/inputs.hpp"
#include "cli/output_check.hpp"
#include "cli/parse.hpp"
#include "cli/progress.hpp"
#include "cli/render_options.hpp"
#include "component/effect_table.hpp"
#include "component/effect_text.hpp"
#include "encode/formats.hpp"
#include "imageio/atomic_file.hpp"
#include "imageio/errors.hpp"
#include "web_gallery/animations.hpp"
#include "web_gallery/page.hpp"

namespace StandardEffects::cli {
namespace {

using namespace StandardEffects::web_gallery;
using render::Size;
namespace fs = std::filesystem;

struct GalleryArguments {
  std::vector<std::string> pictures;
  std::string output = "gallery", jobs;
  std::vector<std::string> effect_files;
  bool force = false;
  std::shared_ptr<RenderOptions> options;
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

int run_gallery(const GalleryArguments& o) {
  if (o.pictures.size() != 0 && o.pictures.size() != 2)
    throw UsageError(fmt::format("give two pictures, OLD and NEW, or none for the built-in demo pictures (got {})",
                                 o.pictures.size()));
  const RenderSettings s = o.options->settings();
  const Size size = s.size.value();  // the gallery's --size has a default
  const encode::OutputFormat& webp = *encode::find_format("webp");
  if (!fits(webp, size))
    throw UsageError(fmt::format("--size: {} pictures are at most {} pixels on a side", webp.title, webp.max_side));
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const unsigned jobs =
      o.jobs.empty() ? hardware : static_cast<unsigned>(parse_int_in_range(o.jobs, "--jobs", 1, 256));
  if (o.output.empty()) throw UsageError("-o: the folder name is empty");

  // Effects of one's own, every effect of every file, each name once.
  std::vector<CustomEffect> custom;
  std::vector<CustomEntry> entries;
  for (const std::string& file : o.effect_files) {
    for (CustomEffect& e : effect_text::read_file(file)) {
      for (const CustomEntry& seen : entries)
        if (seen.name == e.name)
          throw UsageError(fmt::format("--effect-file: effect '{}' is in both {} and {}", e.name, seen.file, file));
      entries.push_back({e.name, e.description, file});
      custom.push_back(std::move(e));
    }
  }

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
    for (const CustomEntry& e : entries) check_output_target(folder / custom_image_name(e.name), {input}, true);
    check_output_target(page_path, {input}, true);
  }

  imageio::install_cleanup_handlers();
  GalleryJob job;
  job.folder = folder;
  job.stage = render::make_stage(in.old_picture, in.new_picture, size, s.fit, s.background);
  job.schedule = render::make_schedule(s.frames, render::Ease::linear);
  job.filter = s.filter;
  job.sink.size = size;
  job.sink.fps = s.fps;
  job.sink.background = s.background;
  job.sink.quality = s.quality;
  job.sink.webp_method = 2;
  job.sink.threads = 1;  // one effect per worker already keeps the cores busy
  job.threads = jobs;
  for (std::int16_t e = first_effect; e <= last_effect; ++e) job.effects.push_back(e);
  job.custom = std::move(custom);

  {
    Progress progress("gallery",
                      static_cast<std::int64_t>((job.effects.size() + job.custom.size()) * job.schedule.values.size()),
                      !s.quiet);
    render_gallery_images(job, [&progress] { progress.advance(); });
  }

  GalleryPage page;
  page.size = size;
  page.frames = s.frames;
  page.fps = s.fps;
  page.pictures = in.description;
  page.effects = job.effects;
  page.custom = std::move(entries);
  // The render command of each effect: the same pictures, and every option
  // whose value here is not `render`'s own default.
  page.command_prefix = "effects render";
  for (const std::string& picture : o.pictures) page.command_prefix += " " + shell_word(picture);
  for (const RenderOption& option : render_options()) {
    const std::string_view name = option_name(option);
    if (option.value_name.empty() || name == "--quiet") continue;
    const std::string_view text = o.options->text(name);
    if (text.empty() || text == option.fallback) continue;
    if (!page.command_options.empty()) page.command_options += " ";
    page.command_options += fmt::format("{} {}", name, shell_word(text));
  }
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
  auto o = std::make_shared<GalleryArguments>();
  CLI::App* app = parent.add_subcommand("gallery", "Write a web page of every effect as a looping animation, to search by number or name and browse");
  app->add_option("pictures", o->pictures, "OLD NEW: the pictures to go from and to (default: built-in demo pictures)")->type_name("FILE");
  app->add_option("-o,--output", o->output, "the folder for index.html and the animations (default: gallery)")->type_name("DIR");
  // The gallery's own defaults: small animations, and a lower WebP quality.
  o->options = std::make_shared<RenderOptions>(
      *app,
      std::initializer_list<std::string_view>{"--size", "--frames", "--fps", "--fit", "--background", "--filter",
                                              "--quality", "--quiet"},
      std::initializer_list<RenderOptions::Override>{{"--size", "240x160"}, {"--quality", "75"}});
  app->add_option("--effect-file", o->effect_files, "effect files whose effects get a section of their own (repeatable)")
      ->type_name("FILE")
      ->take_all();
  app->add_option("--jobs", o->jobs, "effects rendered at once (default: one per processor)")->type_name("N");
  app->add_flag("--force", o->force, "replace an index.html that this command did not write");
  return {app, [o]() { return run_gallery(*o); }};
}

}  // namespace StandardEffects::cli
