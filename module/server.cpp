// The in-process server: the module entry points, the class factory, and the
// per-user registry of classes with its host-side lookup.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <system_error>

#include "files/atomic_file.hpp"
#include "internal.hpp"

namespace StandardEffects::module {
namespace {

namespace fs = std::filesystem;

constexpr const char* registry_variable = "EFFECTS_REGISTRY_DIR";
constexpr std::uintmax_t max_entry_bytes = 64 * 1024;

fs::path registry_folder() {
  if (const char* dir = std::getenv(registry_variable); dir != nullptr && *dir != '\0') {
    fs::path folder(dir);
    if (!folder.is_absolute())
      throw Failure(EFFECTS_E_INVALID_ARGUMENT,
                    std::string(registry_variable) + " is not an absolute path: \"" + dir + "\"");
    return folder;
  }
  // A relative XDG_DATA_HOME is ignored, as the base-directory rules say.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && fs::path(data).is_absolute())
    return fs::path(data) / "standard-effects" / "classes";
  const char* home = std::getenv("HOME");
  if (home == nullptr || !fs::path(home).is_absolute())
    throw Failure(EFFECTS_E_INVALID_ARGUMENT, std::string("no registry folder: set ") + registry_variable +
                                                  ", XDG_DATA_HOME or HOME to an absolute path");
  return fs::path(home) / ".local" / "share" / "standard-effects" / "classes";
}

std::string uuid_text(const effects_uuid& id) {
  // 38 characters and the terminator: 36 of digits and hyphens between an opening and a closing
  // brace.
  char text[39];
  effects_uuid_format(&id, text, sizeof text);
  return text;
}

// Drops the character at each end of the 38, leaving the bare 36 as the file name. Writer, remover
// and reader all build the name here, so a change of format would orphan the entries already on
// disk.
fs::path entry_file(const fs::path& folder, const effects_uuid& clsid) {
  const std::string text = uuid_text(clsid);
  return folder / (text.substr(1, 36) + ".entry");
}

// Internal linkage matters: the address cannot resolve to a same-named function in another loaded
// copy, so it identifies the copy that is running.
void this_module() {}  // an address inside this copy of the library

Dl_info module_info(const void* address) {
  Dl_info info{};
  // dladdr signals failure with 0, unlike most calls of its kind.
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
    throw Failure(EFFECTS_E_INTERNAL, "the module cannot find its own file");
  return info;
}

// The loader may report a relative name; it is then resolved against the current directory at the
// time of this call. Symbolic links are kept, since the normalising is purely textual.
fs::path module_path() {
  return fs::absolute(module_info(reinterpret_cast<const void*>(&this_module)).dli_fname).lexically_normal();
}

/// The bytes of an entry, read through one open file: an entry that is
/// replaced (renamed over) or removed meanwhile is read whole or not found.
std::string entry_bytes(const fs::path& file) {
  const auto bad = [&](const std::string& why) {
    return Failure(EFFECTS_E_BAD_REGISTRY_ENTRY, "registry entry " + file.string() + ": " + why);
  };
  // Non-blocking, so that a FIFO at the name is refused instead of waited on.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR)
      throw Failure(EFFECTS_E_NOT_REGISTERED, "no registry entry " + file.string());
    throw bad(std::string("cannot be opened: ") + std::strerror(error));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw bad(std::string("cannot be read: ") + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw bad("not a regular file");
  if (static_cast<std::uintmax_t>(info.st_size) > max_entry_bytes) throw bad("larger than 64 KiB");
  std::string bytes(max_entry_bytes + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw bad(std::string("cannot be read: ") + std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  if (got > max_entry_bytes) throw bad("larger than 64 KiB");
  bytes.resize(got);
  return bytes;
}

/// The keys of an entry and their values; a malformed entry throws.
std::map<std::string, std::string> read_entry(const fs::path& file) {
  const auto bad = [&](const std::string& why) {
    return Failure(EFFECTS_E_BAD_REGISTRY_ENTRY, "registry entry " + file.string() + ": " + why);
  };
  std::istringstream in(entry_bytes(file));
  std::map<std::string, std::string> keys;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) throw bad("line " + std::to_string(number) + " is not key=value");
    if (!keys.emplace(line.substr(0, eq), line.substr(eq + 1)).second)
      throw bad("key \"" + line.substr(0, eq) + "\" appears twice");
  }
  for (const char* key :
       {"clsid", "name", "class", "typelib", "typelib_name", "typelib_version", "module", "threading_model"})
    if (keys.find(key) == keys.end()) throw bad(std::string("no \"") + key + "\" key");
  return keys;
}

using GetClassObject = effects_status (*)(const effects_uuid*, const effects_uuid*, void**);

// A plain fetch_sub could take the count below zero. Here a failed exchange reloads `value` and
// the loop tests it again: with a count of 1 and two threads, one gets 1 to 0 and true, the other
// sees 0 and returns false.
bool decrement_if_positive(std::atomic<long>& count) {
  long value = count.load();
  while (value > 0)
    if (count.compare_exchange_weak(value, value - 1)) return true;
  return false;
}

}  // namespace
}  // namespace StandardEffects::module

using namespace StandardEffects;
using namespace StandardEffects::module;

extern "C" {

// ---------------------------------------------------------------------------
// The class factory and the entry points

effects_status DllGetClassObject(const effects_uuid* clsid, const effects_uuid* iid, void** out) {
  return guarded(__func__, [&] {
    require(out, "out");
    *out = nullptr;
    require(clsid, "clsid");
    require(iid, "iid");
    if (!same_uuid(*clsid, EFFECTS_CLSID_BrelmStandardEffects))
      throw Failure(EFFECTS_E_CLASS_NOT_AVAILABLE, "class " + uuid_text(*clsid) + " is not served by this module");
    if (!same_uuid(*iid, EFFECTS_IID_ClassFactory) && !same_uuid(*iid, EFFECTS_IID_Unknown))
      throw Failure(EFFECTS_E_NO_INTERFACE, "the class factory does not offer interface " + uuid_text(*iid));
    // Each call makes a new factory with its own handle and one reference, which the caller has to
    // release.
    return hand_out(Kind::Factory, std::make_shared<FactoryObject>(), out);
  });
}

effects_status DllCanUnloadNow(void) {
  return guarded(__func__, [&] {
    // Two separate loads, not one snapshot: the answer can be outdated as soon as another thread
    // creates an object or takes a lock.
    const bool idle = Counted::live_objects.load() == 0 && server_locks.load() == 0;
    return idle ? EFFECTS_OK : EFFECTS_FALSE;
  });
}

effects_status effects_factory_create_instance(effects_factory* factory, const void* outer, const effects_uuid* iid,
                                               void** out) {
  return guarded(__func__, [&] {
    require(out, "out");
    *out = nullptr;
    // The result is dropped; the call is made for its throw on a null, stale or wrong-kind handle.
    lookup<FactoryObject>(factory, Kind::Factory, "factory");
    require(iid, "iid");
    if (outer != nullptr) throw Failure(EFFECTS_E_NO_AGGREGATION, "BrelmStandardEffects cannot be aggregated");
    if (!same_uuid(*iid, EFFECTS_IID__BrelmStandardEffects) && !same_uuid(*iid, EFFECTS_IID_Dispatch) &&
        !same_uuid(*iid, EFFECTS_IID_Unknown))
      throw Failure(EFFECTS_E_NO_INTERFACE, "BrelmStandardEffects does not offer interface " + uuid_text(*iid));
    return hand_out(Kind::Instance, std::make_shared<InstanceObject>(), out);
  });
}

// The lock count belongs to the module, not to the factory: a lock taken through one factory can
// be undone through another, and releasing the factory leaves it in place. Any nonzero `lock` adds
// exactly one.
effects_status effects_factory_lock_server(effects_factory* factory, int32_t lock) {
  return guarded(__func__, [&] {
    lookup<FactoryObject>(factory, Kind::Factory, "factory");
    if (lock != 0) {
      server_locks.fetch_add(1);
    } else if (!decrement_if_positive(server_locks)) {
      throw Failure(EFFECTS_E_INVALID_ARGUMENT, "the server is not locked");
    }
    return EFFECTS_OK;
  });
}

// ---------------------------------------------------------------------------
// The registry

effects_status DllRegisterServer(void) {
  return guarded(__func__, [&] {
    const fs::path folder = registry_folder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw Failure(EFFECTS_E_IO, "cannot create the registry folder " + folder.string() + ": " + ec.message());
    const effects_type_info& info = type_info();
    std::ostringstream text;
    text << "# " << info.class_name << ", served by the module Effects; written by DllRegisterServer.\n"
         << "clsid=" << uuid_text(info.clsid) << '\n'
         << "name=" << info.library_name << '.' << info.class_name << '\n'
         << "class=" << info.class_name << '\n'
         << "typelib=" << uuid_text(info.libid) << '\n'
         << "typelib_name=" << info.library_name << '\n'
         << "typelib_version=" << info.major_version << '.' << info.minor_version << '\n'
         << "module=" << module_path().string() << '\n'
         << "threading_model=Apartment\n";
    if (module_path().string().find_first_of("\n\r") != std::string::npos)
      throw Failure(EFFECTS_E_INVALID_ARGUMENT, "the module's path holds a line break; an entry cannot name it");
    const std::string bytes = text.str();
    files::AtomicFile file(entry_file(folder, info.clsid));
    file.write(bytes.data(), bytes.size());
    file.commit();
    return EFFECTS_OK;
  });
}

effects_status DllUnregisterServer(void) {
  return guarded(__func__, [&] {
    const fs::path file = entry_file(registry_folder(), EFFECTS_CLSID_BrelmStandardEffects);
    std::error_code ec;
    fs::remove(file, ec);
    // A folder that cannot be written (read-only, no permission) may still
    // hold no entry: then there is nothing to remove.
    std::error_code gone;
    if (ec && ec != std::errc::no_such_file_or_directory &&
        fs::symlink_status(file, gone).type() != fs::file_type::not_found)
      throw Failure(EFFECTS_E_IO, "cannot remove " + file.string() + ": " + ec.message());
    return EFFECTS_OK;
  });
}

effects_status effects_registry_folder(char* buffer, size_t size) {
  return guarded(__func__, [&] {
    require(buffer, "buffer");
    const std::string folder = registry_folder().string();
    // The terminator counts: a folder of 20 characters needs a size of 21. On failure the buffer
    // is not written, and the needed size is given only in the message.
    if (folder.size() + 1 > size)
      throw Failure(EFFECTS_E_INVALID_ARGUMENT, "the buffer needs " + std::to_string(folder.size() + 1) + " bytes");
    folder.copy(buffer, folder.size());
    buffer[folder.size()] = '\0';
    return EFFECTS_OK;
  });
}

effects_status effects_registry_get_class_object(const effects_uuid* clsid, const effects_uuid* iid, void** out) {
  return guarded(__func__, [&] {
    require(out, "out");
    *out = nullptr;
    require(clsid, "clsid");
    require(iid, "iid");
    const fs::path file = entry_file(registry_folder(), *clsid);
    const auto keys = read_entry(file);
    const auto bad = [&](const std::string& why) {
      return Failure(EFFECTS_E_BAD_REGISTRY_ENTRY, "registry entry " + file.string() + ": " + why);
    };
    effects_uuid listed{};
    if (effects_uuid_parse(keys.at("clsid").c_str(), &listed) != EFFECTS_OK || !same_uuid(listed, *clsid))
      throw bad("its clsid \"" + keys.at("clsid") + "\" is not " + uuid_text(*clsid));
    const fs::path module = keys.at("module");
    if (!module.is_absolute()) throw bad("the module path \"" + module.string() + "\" is not absolute");
    std::error_code ec;
    if (!fs::is_regular_file(module, ec))
      throw Failure(EFFECTS_E_MODULE_LOAD, "the registered module " + module.string() + " does not exist");

    void* library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = dlerror();
      throw Failure(EFFECTS_E_MODULE_LOAD, "cannot load " + module.string() + ": " + (why ? why : "unknown reason"));
    }
    auto* get = reinterpret_cast<GetClassObject>(dlsym(library, "DllGetClassObject"));
    if (get == nullptr) {
      dlclose(library);
      throw Failure(EFFECTS_E_MODULE_LOAD, module.string() + " has no DllGetClassObject");
    }
    if (module_info(reinterpret_cast<const void*>(get)).dli_fbase !=
        module_info(reinterpret_cast<const void*>(&this_module)).dli_fbase) {
      // Left loaded: a copy of this library keeps buffers of its own runtime
      // that unloading would strand.
      throw Failure(EFFECTS_E_MODULE_LOAD, "the registered module " + module.string() +
                                               " is another copy than the library in use (" + module_path().string() +
                                               "); its handles would not be usable here");
    }
    const effects_status status = get(clsid, iid, out);
    if (status < 0) throw Failure(status, last_error_record().message);
    return status;
  });
}

}  // extern "C"
