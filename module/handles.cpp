// The handle table and the boundary: last error, exception mapping.
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "component/effect_text.hpp"
#include "component/errors.hpp"
#include "files/errors.hpp"
#include "internal.hpp"

namespace StandardEffects::module {
namespace {

constexpr unsigned slot_bits = sizeof(std::uintptr_t) * 4;  // bits of the slot part
constexpr std::uintptr_t slot_mask = (std::uintptr_t{1} << slot_bits) - 1;
constexpr std::uint32_t max_generation = static_cast<std::uint32_t>(slot_mask);

LastError& last_error() {
  thread_local LastError error;
  return error;
}

effects_status status_of(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::TypeMismatch: return EFFECTS_E_TYPE_MISMATCH;
    case ErrorKind::SurfaceNotSet: return EFFECTS_E_SURFACE_NOT_SET;
    case ErrorKind::DivisionByZero: return EFFECTS_E_DIVISION_BY_ZERO;
    case ErrorKind::InvalidOperation: return EFFECTS_E_INVALID_OPERATION;
    case ErrorKind::Overflow: return EFFECTS_E_OVERFLOW;
    case ErrorKind::SurfaceFailure: return EFFECTS_E_SURFACE_FAILURE;
  }
  return EFFECTS_E_INTERNAL;
}

}  // namespace

const LastError& last_error_record() { return last_error(); }

void set_last_error(effects_status status, const char* function, const char* message,
                    std::int32_t surface_code) noexcept {
  LastError& error = last_error();
  error.status = status;
  error.surface_code = surface_code;
  try {
    if (*message == '\0') {
      error.message.clear();
    } else {
      error.message.assign(function).append(": ").append(message);
    }
  } catch (...) {
    error.message.clear();  // no memory for the text: the status still tells
  }
}

effects_status fail_current(const char* function) noexcept {
  try {
    throw;
  } catch (const Failure& f) {
    set_last_error(f.status(), function, f.what());
    return f.status();
  } catch (const EffectError& e) {
    const effects_status status = status_of(e.kind());
    set_last_error(status, function, e.what(), e.surface_code().value_or(0));
    return status;
  } catch (const effect_text::ParseError& e) {
    set_last_error(EFFECTS_E_BAD_EFFECT_TEXT, function, e.what());
    return EFFECTS_E_BAD_EFFECT_TEXT;
  } catch (const files::IoError& e) {
    set_last_error(EFFECTS_E_IO, function, e.what());
    return EFFECTS_E_IO;
  } catch (const std::bad_alloc&) {
    set_last_error(EFFECTS_E_OUT_OF_MEMORY, function, "out of memory");
    return EFFECTS_E_OUT_OF_MEMORY;
  } catch (const std::length_error& e) {
    set_last_error(EFFECTS_E_OUT_OF_MEMORY, function, e.what());
    return EFFECTS_E_OUT_OF_MEMORY;
  } catch (const std::invalid_argument& e) {
    set_last_error(EFFECTS_E_INVALID_ARGUMENT, function, e.what());
    return EFFECTS_E_INVALID_ARGUMENT;
  } catch (const std::exception& e) {
    set_last_error(EFFECTS_E_INTERNAL, function, e.what());
    return EFFECTS_E_INTERNAL;
  } catch (...) {
    set_last_error(EFFECTS_E_INTERNAL, function, "unknown failure");
    return EFFECTS_E_INTERNAL;
  }
}

HandleTable& HandleTable::instance() {
  // Never destroyed: handles may still be released from other libraries'
  // destructors at exit.
  static HandleTable* table = new HandleTable;
  return *table;
}

const HandleTable::Slot* HandleTable::slot_of(const void* handle) const {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  const std::uintptr_t index = value & slot_mask;
  const std::uintptr_t generation = value >> slot_bits;
  if (index == 0 || index > slots_.size()) return nullptr;
  const Slot& slot = slots_[index - 1];
  if (!slot.used || slot.generation != generation) return nullptr;
  return &slot;
}

const void* HandleTable::insert(Kind kind, std::shared_ptr<Object> object) {
  std::lock_guard lock(mutex_);
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    if (slots_.size() >= slot_mask) throw Failure(EFFECTS_E_OUT_OF_MEMORY, "the handle table is full");
    slots_.emplace_back();
    index = static_cast<std::uint32_t>(slots_.size() - 1);
  }
  Slot& slot = slots_[index];
  slot.used = true;
  slot.kind = kind;
  slot.refs = 1;
  slot.object = std::move(object);
  return reinterpret_cast<const void*>((std::uintptr_t{slot.generation} << slot_bits) | (std::uintptr_t{index} + 1));
}

std::shared_ptr<Object> HandleTable::find(const void* handle, Kind* kind) const {
  std::lock_guard lock(mutex_);
  const Slot* slot = slot_of(handle);
  if (slot == nullptr) return nullptr;
  if (kind != nullptr) *kind = slot->kind;
  return slot->object;
}

bool HandleTable::add_ref(const void* handle) {
  std::lock_guard lock(mutex_);
  Slot* slot = slot_of(handle);
  if (slot == nullptr || slot->refs == std::numeric_limits<std::uint32_t>::max()) return false;
  ++slot->refs;
  return true;
}

bool HandleTable::release(const void* handle) {
  std::shared_ptr<Object> last;  // destroyed after the lock is let go
  {
    std::lock_guard lock(mutex_);
    Slot* slot = slot_of(handle);
    if (slot == nullptr) return false;
    if (--slot->refs > 0) return true;
    last = std::move(slot->object);
    slot->used = false;
    slot->generation = slot->generation == max_generation ? 1 : slot->generation + 1;
    const auto index = static_cast<std::uint32_t>((reinterpret_cast<std::uintptr_t>(handle) & slot_mask) - 1);
    try {
      free_.push_back(index);
    } catch (...) {
      // The slot is lost for reuse, nothing else.
    }
  }
  return true;
}

bool HandleTable::ref_count(const void* handle, std::uint32_t* out) const {
  std::lock_guard lock(mutex_);
  const Slot* slot = slot_of(handle);
  if (slot == nullptr) return false;
  *out = slot->refs;
  return true;
}

ObjectRef lookup_any(const void* handle, const char* name) {
  if (handle == nullptr) return nullptr;
  ObjectRef object = HandleTable::instance().find(handle);
  if (!object) throw Failure(EFFECTS_E_INVALID_HANDLE, std::string(name) + " is not a valid handle");
  return object;
}

Exclusive::Entry::Entry(Exclusive& object, const char* what) : object_(object) {
  const std::thread::id me = std::this_thread::get_id();
  std::thread::id nobody{};
  if (object.owner_.compare_exchange_strong(nobody, me, std::memory_order_acquire)) {
    object.depth_ = 1;
  } else if (nobody == me) {
    ++object.depth_;
  } else {
    throw Failure(EFFECTS_E_BUSY,
                  std::string("the ") + what + " is in use by a call on another thread (one thread at a time)");
  }
}

Exclusive::Entry::~Entry() {
  if (--object_.depth_ == 0) object_.owner_.store(std::thread::id{}, std::memory_order_release);
}

bool same_uuid(const effects_uuid& a, const effects_uuid& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

}  // namespace StandardEffects::module

using namespace StandardEffects::module;

extern "C" {

const char* effects_status_name(effects_status status) {
  switch (status) {
    case EFFECTS_OK: return "ok";
    case EFFECTS_FALSE: return "false";
    case EFFECTS_E_TYPE_MISMATCH: return "type-mismatch";
    case EFFECTS_E_SURFACE_NOT_SET: return "surface-not-set";
    case EFFECTS_E_DIVISION_BY_ZERO: return "division-by-zero";
    case EFFECTS_E_INVALID_OPERATION: return "invalid-operation";
    case EFFECTS_E_OVERFLOW: return "overflow";
    case EFFECTS_E_SURFACE_FAILURE: return "surface-failure";
    case EFFECTS_E_INVALID_HANDLE: return "invalid-handle";
    case EFFECTS_E_INVALID_ARGUMENT: return "invalid-argument";
    case EFFECTS_E_OUT_OF_MEMORY: return "out-of-memory";
    case EFFECTS_E_IO: return "io-error";
    case EFFECTS_E_NO_INTERFACE: return "no-interface";
    case EFFECTS_E_CLASS_NOT_AVAILABLE: return "class-not-available";
    case EFFECTS_E_NO_AGGREGATION: return "no-aggregation";
    case EFFECTS_E_NOT_REGISTERED: return "not-registered";
    case EFFECTS_E_BAD_REGISTRY_ENTRY: return "bad-registry-entry";
    case EFFECTS_E_MODULE_LOAD: return "module-load";
    case EFFECTS_E_UNKNOWN_NAME: return "unknown-name";
    case EFFECTS_E_MEMBER_NOT_FOUND: return "member-not-found";
    case EFFECTS_E_BAD_ARG_COUNT: return "bad-argument-count";
    case EFFECTS_E_INTERNAL: return "internal";
    case EFFECTS_E_BUSY: return "busy";
    case EFFECTS_E_BAD_EFFECT_TEXT: return "bad-effect-text";
    default: return "unknown";
  }
}

effects_status effects_last_error_status(void) { return StandardEffects::module::last_error_record().status; }
const char* effects_last_error_message(void) { return StandardEffects::module::last_error_record().message.c_str(); }
int32_t effects_last_surface_code(void) { return StandardEffects::module::last_error_record().surface_code; }

effects_status effects_add_ref(const void* handle) {
  return guarded(__func__, [&] {
    if (!HandleTable::instance().add_ref(handle)) throw Failure(EFFECTS_E_INVALID_HANDLE, "not a valid handle");
    return EFFECTS_OK;
  });
}

effects_status effects_release(const void* handle) {
  return guarded(__func__, [&] {
    if (!HandleTable::instance().release(handle)) throw Failure(EFFECTS_E_INVALID_HANDLE, "not a valid handle");
    return EFFECTS_OK;
  });
}

effects_status effects_ref_count(const void* handle, uint32_t* out) {
  return guarded(__func__, [&] {
    require(out, "out");
    if (!HandleTable::instance().ref_count(handle, out)) throw Failure(EFFECTS_E_INVALID_HANDLE, "not a valid handle");
    return EFFECTS_OK;
  });
}

effects_status effects_query_interface(const void* handle, const effects_uuid* iid, void** out) {
  return guarded(__func__, [&] {
    require(out, "out");
    *out = nullptr;
    require(iid, "iid");
    Kind kind{};
    if (!HandleTable::instance().find(handle, &kind)) throw Failure(EFFECTS_E_INVALID_HANDLE, "not a valid handle");
    bool offered = same_uuid(*iid, EFFECTS_IID_Unknown);
    if (kind == Kind::Instance)
      offered = offered || same_uuid(*iid, EFFECTS_IID__BrelmStandardEffects) || same_uuid(*iid, EFFECTS_IID_Dispatch);
    if (kind == Kind::Factory) offered = offered || same_uuid(*iid, EFFECTS_IID_ClassFactory);
    if (!offered) throw Failure(EFFECTS_E_NO_INTERFACE, "the object does not offer that interface");
    if (!HandleTable::instance().add_ref(handle)) throw Failure(EFFECTS_E_INVALID_HANDLE, "not a valid handle");
    *out = const_cast<void*>(handle);
    return EFFECTS_OK;
  });
}

}  // extern "C"
