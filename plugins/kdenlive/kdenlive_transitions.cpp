// Writes the editor's transition description files, one per effect, from the
// catalogue: kdenlive_transitions FOLDER writes FOLDER/standard-effects-NNN-name.xml
// for every effect. Each names the frei0r plug-in of the effect (MLT's
// service frei0r.standard-effects-NNN-name), keyframes its position from 0
// at the transition's first frame to 1 at its last, and offers the look's
// options with the names the plug-in takes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "plugin_frame.h"

namespace {

std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// "zoom-to-centre" as a title: "Zoom to centre".
std::string title(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '-') c = ' ';
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// A list parameter of the plug-in's names, `first` the default.
std::string list(const char* name, const char* label, const char* (*name_of)(int), int first) {
  std::string values = name_of(first), shown = title(name_of(first));
  for (int i = 0; name_of(i) != nullptr; ++i) {
    if (i == first) continue;
    values.append(";").append(name_of(i));
    shown.append(",").append(title(name_of(i)));
  }
  return std::string("    <parameter type=\"list\" name=\"") + name + "\" default=\"" + name_of(first) +
         "\" paramlist=\"" + values + "\">\n        <paramlistdisplay>" + shown +
         "</paramlistdisplay>\n        <name>" + label + "</name>\n    </parameter>\n";
}

const char* background_name(int i) {
  static const char* const names[] = {"black", "white", "grey", "none"};
  return i >= 0 && i < 4 ? names[i] : nullptr;
}

std::string description_file(int number) {
  char stem[160];
  std::snprintf(stem, sizeof stem, "standard-effects-%03d-%s", number, plugin_catalogue_name(number));
  const plugin_frame_options defaults = plugin_frame_options_default();
  std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n";
  xml += std::string("<transition tag=\"frei0r.") + stem + "\" id=\"frei0r." + stem + "\" type=\"short\">\n";
  char label[32];
  std::snprintf(label, sizeof label, "%03d ", number);
  xml += "    <name>" + escaped(label + title(plugin_catalogue_name(number))) + "</name>\n";
  xml += "    <description>" + escaped(plugin_catalogue_description(number)) + "</description>\n";
  xml += "    <author>Standard Effects</author>\n";
  // The whole way over the transition's length; the switch plays it backwards.
  xml +=
      "    <parameter type=\"switch\" name=\"position\" max=\"0=1;-1=0\" min=\"0=0;-1=1\" default=\"0=0;-1=1\">\n"
      "        <name>Reverse</name>\n    </parameter>\n";
  xml += list("ease", "Timing", plugin_ease_name, defaults.ease);
  xml += list("fit", "Fit", plugin_fit_name, defaults.fit);
  xml += list("filter", "Scaling", plugin_filter_name, defaults.filter);
  xml += list("background", "Background", background_name, 0);
  xml +=
      "    <parameter type=\"bool\" name=\"blur\" default=\"0\" min=\"0\" max=\"1\">\n        <name>Blurred "
      "bars</name>\n    </parameter>\n";
  xml += "</transition>\n";
  return xml;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kdenlive_transitions FOLDER\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::cerr << "kdenlive_transitions: cannot make " << folder << ": " << error.message() << "\n";
    return 1;
  }
  for (int number = 1; number <= plugin_last_effect(); ++number) {
    char name[160];
    std::snprintf(name, sizeof name, "standard-effects-%03d-%s.xml", number, plugin_catalogue_name(number));
    std::ofstream out(folder / name, std::ios::binary);
    out << description_file(number);
    if (!out.flush()) {
      std::cerr << "kdenlive_transitions: cannot write " << (folder / name) << "\n";
      return 1;
    }
  }
  return 0;
}
