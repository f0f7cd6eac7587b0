// Writes the `effects` tool's shell completions and manual pages, made from
// its option definitions, into a folder laid out as they install:
//   bash-completion/completions/effects  zsh/vendor-completions/_effects
//   fish/vendor_completions.d/effects.fish  man/man1/effects.1, effects-COMMAND.1
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/help.hpp"
#include "cli/tool.hpp"

namespace {

// Makes the folders above `path` first, then replaces the file's whole content; binary mode keeps
// the text byte for byte. A failure leaves as an exception, which main turns into a message and
// exit status 1.
void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closed before the test because text may still sit in the stream's buffer, so a full disk can
  // first show at this flush. A file that never opened leaves the stream failed as well.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace StandardEffects::cli;
  if (argc != 2) {
    std::fprintf(stderr, "usage: effects_help_files FOLDER\n");
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[1];
    const std::unique_ptr<Tool> tool = make_tool();
    const std::string name = tool->app.get_name();
    write(folder / "bash-completion/completions" / name, bash_completion(tool->app));
    write(folder / "zsh/vendor-completions" / ("_" + name), zsh_completion(tool->app));
    write(folder / "fish/vendor_completions.d" / (name + ".fish"), fish_completion(tool->app));
    write(folder / "man/man1" / (name + ".1"), manual_page(tool->app, nullptr, EFFECTS_VERSION));
    // One page for each command beside the tool's own: a tool named effects with a command join
    // gets effects-join.1.
    for (const Command& c : tool->commands)
      write(folder / "man/man1" / (name + "-" + c.app->get_name() + ".1"),
            manual_page(tool->app, c.app, EFFECTS_VERSION));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "effects_help_files: %s\n", e.what());
    return 1;
  }
  return 0;
}
