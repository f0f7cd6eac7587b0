// The C interface's inside: the handle table, the objects behind the
// handles, and the boundary that turns every C++ failure into a status code
// and the thread's last error.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "component/standard_effects.hpp"
#include "frames/status.hpp"
#include "raster/raster_picture_box.hpp"
#include "standard_effects.h"
#include "surface/object.hpp"
#include "surface/picture_box.hpp"

namespace StandardEffects::module {

// ---------------------------------------------------------------------------
// Failures and the boundary

/// A failure of the C interface itself, with its status code.
using Failure = frames::Error;

struct LastError {
  effects_status status = EFFECTS_OK;
  std::string message;
  std::int32_t surface_code = 0;
};
const LastError& last_error_record();

/// Records the outcome of the calling thread's last call. Never throws.
void set_last_error(effects_status status, const char* function, const char* message,
                    std::int32_t surface_code = 0) noexcept;

/// Maps the exception being handled to a status code and records it.
effects_status fail_current(const char* function) noexcept;

/// Runs `body` (which returns EFFECTS_OK or EFFECTS_FALSE) with every
/// exception caught and mapped: the one way in from C.
template <class Body>
effects_status guarded(const char* function, Body&& body) noexcept {
  try {
    const effects_status status = body();
    set_last_error(status, function, "");
    return status;
  } catch (...) {
    return fail_current(function);
  }
}

/// Throws EFFECTS_E_INVALID_ARGUMENT unless `pointer` is non-null.
template <class T>
T* require(T* pointer, const char* name) {
  if (pointer == nullptr) throw Failure(EFFECTS_E_INVALID_ARGUMENT, std::string(name) + " is null");
  return pointer;
}

/// Throws EFFECTS_E_INVALID_ARGUMENT unless `given`, a struct's leading size
/// field, is one of the sizes this library knows for it (today there is one:
/// `known`). A caller that fills the struct by position puts its first pointer
/// there; anything else would read past the caller's struct.
void require_struct_size(std::size_t given, std::size_t known, const char* field, const char* type);

// ---------------------------------------------------------------------------
// Objects of the module

/// Counts every object of the module that is alive, for DllCanUnloadNow.
class Counted {
 public:
  Counted() noexcept { live_objects.fetch_add(1, std::memory_order_relaxed); }
  Counted(const Counted&) noexcept : Counted() {}
  Counted& operator=(const Counted&) = default;
  ~Counted() { live_objects.fetch_sub(1, std::memory_order_acq_rel); }

  static inline std::atomic<long> live_objects{0};
};

inline std::atomic<long> server_locks{0};

/// The busy rule. A call that changes the object (a paint, a setting, a
/// frame of an instance) enters it alone: one that comes while a call on
/// another thread is inside is refused with EFFECTS_E_BUSY instead of sharing
/// its state. Calls that only read it (a holder asked for its picture or its
/// scale size, pixels read out) overlap one another, and are refused only
/// while a call that changes it is inside. The thread inside may enter again
/// (a host callback that calls back in). Lock-free, so a fork child never
/// inherits a lock.
class Exclusive {
 public:
  class Entry {
   public:
    Entry(Exclusive& object, const char* what, bool reads);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

   private:
    Exclusive& object_;
    bool reader_;  // counted among the readers, not as the owner's depth
  };

  /// Enters the object alone for the scope of the result; `what` names it in the refusal.
  [[nodiscard]] Entry enter(const char* what) { return Entry(*this, what, false); }
  /// Enters the object to read it, beside other readers.
  [[nodiscard]] Entry read(const char* what) { return Entry(*this, what, true); }

 private:
  std::atomic<std::thread::id> owner_{};
  std::atomic<int> readers_{0};
  int depth_ = 0;  // entries of the owner; touched by the owner only
};

struct InstanceObject final : Object, Counted, Exclusive {
  BrelmStandardEffects effects;
};

struct FactoryObject final : Object, Counted {};

/// The library's raster picture box, counted; its operations take one
/// thread at a time.
class RasterSurface final : public raster::RasterPictureBox, Counted, public Exclusive {
 public:
  using raster::RasterPictureBox::RasterPictureBox;

  SurfaceResult<float> ScaleWidth() override;
  SurfaceResult<float> ScaleHeight() override;
  SurfaceResult<PictureRef> Image() override;
  SurfaceStatus PaintPicture(const PictureRef& Picture, float X1, float Y1, const PaintArgs& args) override;
};

/// A picture that crosses the interface: what a surface's Image yielded.
struct PictureObject final : Object, Counted {
  explicit PictureObject(PictureRef p) : picture(std::move(p)) {}
  PictureRef picture;
};

/// A host's picture: its data and release callback.
class HostPicture final : public Picture, Counted {
 public:
  HostPicture(void* data, void (*release)(void*)) : data_(data), release_(release) {}
  ~HostPicture() override {
    if (release_ != nullptr) release_(data_);
  }
  HostPicture(const HostPicture&) = delete;
  HostPicture& operator=(const HostPicture&) = delete;
  void* data() const { return data_; }
  void disarm() { release_ = nullptr; }

 private:
  void* data_;
  void (*release_)(void*);
};

/// A host's picture box: its table of C functions, called by one thread at a time.
class HostSurface final : public PictureBox, Counted, public Exclusive {
 public:
  HostSurface(const effects_host_surface_ops& ops, void* user) : ops_(ops), user_(user) {}
  ~HostSurface() override {
    if (ops_.release != nullptr) ops_.release(user_);
  }
  HostSurface(const HostSurface&) = delete;
  HostSurface& operator=(const HostSurface&) = delete;

  void disarm() { ops_.release = nullptr; }

  SurfaceResult<float> ScaleWidth() override;
  SurfaceResult<float> ScaleHeight() override;
  SurfaceResult<PictureRef> Image() override;
  SurfaceStatus PaintPicture(const PictureRef& Picture, float X1, float Y1, const PaintArgs& args) override;

 private:
  effects_host_surface_ops ops_;
  void* user_;
};

// ---------------------------------------------------------------------------
// The handle table

enum class Kind : std::uint8_t { Instance, Factory, Surface, Picture, Transition };

/// Handles are (generation << half) | (slot + 1), never addresses: a lookup
/// checks the slot's generation and kind, so a stale or made-up handle is
/// found invalid instead of being followed. Thread-safe; objects are
/// destroyed outside the lock, so a destructor may call back in.
class HandleTable {
 public:
  static HandleTable& instance();

  /// A new handle with one reference.
  const void* insert(Kind kind, std::shared_ptr<Object> object);
  /// The object behind a live handle, and its kind; null when not live.
  std::shared_ptr<Object> find(const void* handle, Kind* kind = nullptr) const;
  /// False when the handle is not live.
  bool add_ref(const void* handle);
  bool release(const void* handle);
  bool ref_count(const void* handle, std::uint32_t* out) const;

 private:
  struct Slot {
    std::uint32_t generation = 1;
    bool used = false;
    Kind kind = Kind::Instance;
    std::uint32_t refs = 0;
    std::shared_ptr<Object> object;
  };

  const Slot* slot_of(const void* handle) const;  // under the lock
  Slot* slot_of(const void* handle) { return const_cast<Slot*>(std::as_const(*this).slot_of(handle)); }

  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
};

/// The object behind a handle of the given kind, or EFFECTS_E_INVALID_HANDLE.
template <class T>
std::shared_ptr<T> lookup(const void* handle, Kind kind, const char* name) {
  Kind found{};
  std::shared_ptr<Object> object = HandleTable::instance().find(handle, &found);
  if (!object || found != kind)
    throw Failure(EFFECTS_E_INVALID_HANDLE,
                  std::string(name) + " is not a valid handle" + (handle == nullptr ? " (null)" : ""));
  return std::dynamic_pointer_cast<T>(object);
}

/// Any live object (for "any object" arguments); null for a null handle.
ObjectRef lookup_any(const void* handle, const char* name);

/// Stores a new handle in *out, or releases it again when that fails.
template <class Handle>
effects_status hand_out(Kind kind, std::shared_ptr<Object> object, Handle** out) {
  *out = static_cast<Handle*>(const_cast<void*>(HandleTable::instance().insert(kind, std::move(object))));
  return EFFECTS_OK;
}

/// The type information of the class (dispatch.cpp).
const effects_type_info& type_info();

bool same_uuid(const effects_uuid& a, const effects_uuid& b);

}  // namespace StandardEffects::module
