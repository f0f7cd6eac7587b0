// `effects gallery`: an offline web page with every effect's animation.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "units/size.hpp"
#include "cli/inputs.hpp"
#include "cli/output.hpp"
#include "cli/output_check.hpp"
#include "cli/parse.hpp"
#include "cli/progress.hpp"
#include "cli/render_options.hpp"
#include "cli/standard_output.hpp"
#include "component/effect_table.hpp"
#include "component/effect_text.hpp"
#include "encode/formats.hpp"
#include "files/atomic_file.hpp"
#include "files/errors.hpp"
#include "web_gallery/animations.hpp"
#include "web_gallery/page.hpp"

namespace StandardEffects::cli {
namespace {

using namespace StandardEffects::web_gallery;
using units::Size;
namespace fs = std::filesystem;

struct GalleryArguments {
  std::vector<std::string> pictures;
  std::string output = "gallery", jobs;
  std::vector<std::string> effect_files;
  bool force = false;
  std::shared_ptr<RenderOptions> options;
};

// True when `page` is a page this command wrote.
bool page_is_ours(const fs::path& page) {
  std::error_code ec;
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
  const unsigned jobs = o.jobs.empty() ? hardware : static_cast<unsigned>(parse_int_in_range(o.jobs, "--jobs", 1, 256));
  if (o.output.empty()) throw UsageError("-o: the folder name is empty");
  check_player_limits(s.limits, size);
  check_frame_timing(webp, s.fps, o.options->text("--fps"), 1, s.frames + 1);
  check_render_memory(
      static_cast<std::int64_t>(jobs) * encode::encoder_memory(webp, size, s.frames + 1), s.limits,
      fmt::format("{} animations at once of {} frames of {}x{}", jobs, s.frames + 1, size.width, size.height),
      "give fewer --jobs or --frames");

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

  InputPictures in = load_input_pictures(o.pictures, size, s.auto_orient, s.limits);

  // Whose the folder is, decided once, before anything is written: a new or
  // empty folder, or one holding a gallery this command wrote, is ours to
  // write in; any other needs --force. No name of the gallery may be a
  // folder (not even with --force), nor one of the input pictures.
  const fs::path folder = o.output;
  const fs::path page_path = folder / gallery_page_name;
  std::vector<std::string> names;
  for (std::int16_t e = first_effect; e <= last_effect; ++e) names.push_back(gallery_image_name(e));
  for (const CustomEntry& e : entries) names.push_back(custom_image_name(e.name));
  names.emplace_back(gallery_page_name);  // last, so the page appears once its animations are in place
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (fs::exists(status) && !fs::is_directory(status)) throw files::IoError(folder, "exists and is not a folder");
  if (fs::exists(status)) {
    files::remove_stale_temporaries(folder);  // an earlier gallery's, killed part-way
    const bool empty = fs::is_empty(folder, ec) && !ec;
    if (!o.force && !empty && !page_is_ours(page_path))
      throw files::IoError(folder,
                           "holds files and no index.html written by `effects gallery`; give a new or empty "
                           "folder, or add --force to write the gallery among them");
  }
  const auto check_names = [&] {
    for (const std::string& name : names) check_output_target(folder / name, in.files, true);
  };
  check_names();
  // The folders made here go again (while empty) when the gallery fails or
  // is interrupted.
  files::MadeFolders made;
  if (!fs::exists(status)) {
    std::vector<fs::path> missing;  // innermost first
    fs::path innermost = folder.lexically_normal();
    if (!innermost.has_filename() && innermost.has_relative_path()) innermost = innermost.parent_path();
    for (fs::path p = innermost; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    fs::create_directories(folder, ec);
    if (ec) throw files::IoError(folder, fmt::format("cannot create the folder: {}", ec.message()));
    for (auto p = missing.rbegin(); p != missing.rend(); ++p) made.add(*p);
  }

  // The whole gallery is made in a hidden folder beside its names, then
  // moved into place: a failure or an interruption changes nothing.
  files::install_cleanup_handlers();
  files::StagingFolder staging(folder, "gallery");
  GalleryJob job;
  job.folder = staging.path();
  job.stage = render::make_stage(in.old_picture, in.new_picture, size, s.look);
  job.schedule = render::make_schedule(s.frames, render::Ease::Linear);
  job.filter = s.look.filter;
  job.sink.size = size;
  job.sink.fps = s.fps;
  job.sink.background = s.look.background.colour;
  job.sink.quality = s.quality;
  job.sink.webp_method = 2;
  job.sink.threads = 1;  // one effect per worker already keeps the cores busy
  job.threads = jobs;
  for (std::int16_t e = first_effect; e <= last_effect; ++e) job.effects.emplace_back(e);
  for (CustomEffect& e : custom) job.effects.emplace_back(std::move(e));

  {
    Progress progress("gallery", static_cast<std::int64_t>(job.effects.size() * job.schedule.values.size()), !s.quiet);
    render_gallery_images(job, [&progress] { progress.advance(); });
  }

  GalleryPage page;
  page.size = size;
  page.frames = s.frames;
  page.fps = s.fps;
  page.pictures = in.description;
  for (std::int16_t e = first_effect; e <= last_effect; ++e) page.effects.push_back(e);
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
  files::AtomicFile out(staging.path() / gallery_page_name);
  out.write(html.data(), html.size());
  out.commit();
  check_names();  // nothing took a name meanwhile that cannot be replaced
  for (const std::string& name : names) staging.publish(name);
  made.keep();

  const fs::path shown = fs::absolute(page_path, ec).lexically_normal();
  const std::string line = fmt::format("{}\n", printable((ec ? page_path : shown).string()));
  print_stdout(line);
  return 0;
}

}  // namespace

Command add_gallery_command(CLI::App& parent) {
  auto o = std::make_shared<GalleryArguments>();
  CLI::App* app = parent.add_subcommand(
      "gallery", "Write a web page of every effect as a looping animation, to search by number or name and browse");
  app->add_option("pictures", o->pictures, "OLD NEW: the pictures to go from and to (default: built-in demo pictures)")
      ->type_name("FILE");
  app->add_option("-o,--output", o->output, "the folder for index.html and the animations (default: gallery)")
      ->type_name("DIR");
  // The gallery's own defaults: small animations, and a lower WebP quality.
  o->options = std::make_shared<RenderOptions>(
      *app,
      std::initializer_list<std::string_view>{"--size", "--frames", "--fps", "--fit", "--background", "--filter",
                                              "--quality", "--quiet", "--limits"},
      std::initializer_list<RenderOptions::Override>{{"--size", "240x160"}, {"--quality", "75"}});
  app->add_option("--effect-file", o->effect_files,
                  "effect files whose effects get a section of their own (repeatable)")
      ->type_name("FILE")
      ->take_all();
  app->add_option("--jobs", o->jobs, "effects rendered at once (default: one per processor)")->type_name("N");
  app->add_flag("-y,--force", o->force,
                "write the gallery into a folder holding files that this command did not write, "
                "replacing those of the gallery's names");
  return {app, [o]() { return run_gallery(*o); }};
}

}  // namespace StandardEffects::cli
