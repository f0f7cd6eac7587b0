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

// A handle value is split in half: the low half holds the slot number and the high half that
// slot's generation. With 8-byte pointers that is 32 bits each, so 0x0000000300000005 means
// generation 3 of slot number 5, kept at slots_[4].
constexpr unsigned slot_bits = sizeof(std::uintptr_t) * 4;  // bits of the slot part
constexpr std::uintptr_t slot_mask = (std::uintptr_t{1} << slot_bits) - 1;
constexpr std::uint32_t max_generation = static_cast<std::uint32_t>(slot_mask);

// Each thread gets its own record, built on first use, so one thread's failure cannot overwrite
// what another is about to read.
LastError& last_error() {
  thread_local LastError error;
  return error;
}

}  // namespace

const LastError& last_error_record() { return last_error(); }

void set_last_error(effects_status status, const char* function, const char* message,
                    std::int32_t surface_code) noexcept {
  LastError& error = last_error();
  // The status and surface code are stored before any text is built, since appending can throw and
  // these two must survive that.
  error.status = status;
  error.surface_code = surface_code;
  try {
    // An empty message clears the text without adding the function prefix, so success reads back
    // as "" and not as "name: ".
    if (*message == '\0') {
      error.message.clear();
    } else {
      error.message.assign(function).append(": ").append(message);
    }
  } catch (...) {
    error.message.clear();  // no memory for the text: the status still tells
  }
}

// Must be called from inside a catch handler: it rethrows the exception in flight to sort it by
// type, and a bare throw with none active ends the process. File errors are matched here;
// everything else goes to report_current, whose callback adds the function name.
effects_status fail_current(const char* function) noexcept {
  try {
    throw;
  } catch (const files::IoError& e) {
    set_last_error(EFFECTS_E_IO, function, e.what());
    return EFFECTS_E_IO;
  } catch (...) {
    return frames::report_current([&](effects_status status, const char* message, std::int32_t surface_code) {
      set_last_error(status, function, message, surface_code);
    });
  }
}

HandleTable& HandleTable::instance() {
  // Never destroyed: handles may still be released from other libraries'
  // destructors at exit.
  static HandleTable* table = new HandleTable;
  return *table;
}

// Reads the slots without locking, so the caller must hold mutex_. Null needs no test of its own:
// its slot number is 0, which is refused along with numbers past the end. A free slot or an older
// generation also gives nullptr.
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
  // The index is 0-based here; the handle carries index + 1, which keeps every handle non-null.
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    // index + 1 must still fit the low half of a handle, so growth stops at slot_mask slots.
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

// Hands back a shared owner, so the object outlives the lock even if another thread drops the last
// reference meanwhile. *kind is written only when the handle is live.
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
  // A count at its maximum is refused, because wrapping to 0 would break the match between
  // references and releases.
  if (slot == nullptr || slot->refs == std::numeric_limits<std::uint32_t>::max()) return false;
  ++slot->refs;
  return true;
}

bool HandleTable::release(const void* handle) {
  // An object's teardown may call back into this table, for example to release another handle;
  // with mutex_ still held that would deadlock.
  std::shared_ptr<Object> last;  // destroyed after the lock is let go
  {
    std::lock_guard lock(mutex_);
    Slot* slot = slot_of(handle);
    if (slot == nullptr) return false;
    if (--slot->refs > 0) return true;
    last = std::move(slot->object);
    slot->used = false;
    // Moving the generation on makes every remaining copy of this handle stale, even once the slot
    // is reused. After the maximum it restarts at 1, not 0.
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

void require_struct_size(std::size_t given, std::size_t known, const char* field, const char* type) {
  if (given == known) return;
  throw Failure(EFFECTS_E_INVALID_ARGUMENT, std::string(field) + " is " + std::to_string(given) + ", not a size of " +
                                                type + " this library knows (" + std::to_string(known) +
                                                "): set size = sizeof(" + type + ")");
}

// Null comes back as an empty reference, leaving its meaning to the caller; a non-null handle that
// is not live throws.
ObjectRef lookup_any(const void* handle, const char* name) {
  if (handle == nullptr) return nullptr;
  ObjectRef object = HandleTable::instance().find(handle);
  if (!object) throw Failure(EFFECTS_E_INVALID_HANDLE, std::string(name) + " is not a valid handle");
  return object;
}

// Admits the calling thread as owner, nested owner or reader, or throws EFFECTS_E_BUSY at once
// without waiting. A throwing constructor never runs the destructor, so each refusal must first
// undo its own count or claim.
Exclusive::Entry::Entry(Exclusive& object, const char* what, bool reads) : object_(object), reader_(false) {
  const std::thread::id me = std::this_thread::get_id();
  if (object.owner_.load() == me) {  // only this thread sets it to itself
    // Re-entry by the owner, for reads too, only deepens the count. reader_ stays false, so the
    // destructor lowers depth_ and not readers_.
    ++object.depth_;
    return;
  }
  const auto refuse = [&](const char* doing) {
    throw Failure(EFFECTS_E_BUSY,
                  std::string("the ") + what + " is in use by a call on another thread (" + doing + ")");
  };
  if (reads) {
    // A reader counts itself in, then looks for a call that changes the
    // object; that call does the same the other way round, so one of the two
    // always sees the other.
    object.readers_.fetch_add(1);
    if (object.owner_.load() != std::thread::id{}) {
      object.readers_.fetch_sub(1);
      refuse("it is being changed there; reads overlap only other reads");
    }
    reader_ = true;
    return;
  }
  std::thread::id nobody{};
  // Claiming ownership comes before looking at readers_, the mirror of the reader's order. If both
  // arrive together, both may be refused, but they can't both get in.
  if (!object.owner_.compare_exchange_strong(nobody, me)) refuse("one thread at a time");
  if (object.readers_.load() != 0) {
    object.owner_.store(std::thread::id{});
    refuse("it is being read there; a change takes it alone");
  }
  object.depth_ = 1;
}

Exclusive::Entry::~Entry() {
  if (reader_) {
    object_.readers_.fetch_sub(1);
  } else if (--object_.depth_ == 0) {
    object_.owner_.store(std::thread::id{});
  }
}

bool same_uuid(const effects_uuid& a, const effects_uuid& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

}  // namespace StandardEffects::module

using namespace StandardEffects::module;

extern "C" {

const char* effects_status_name(effects_status status) {
  const char* name = StandardEffects::frames::status_name(status);
  return name != nullptr ? name : "unknown";
}

// Null for an unknown kind or value is passed through, because bindings walk a list until the
// first null.
const char* effects_choice_name(int32_t kind, int32_t value) {
  return StandardEffects::frames::choice_name(kind, value);
}

effects_status effects_last_error_status(void) { return StandardEffects::module::last_error_record().status; }
// Points into the thread's own record, so a later call on the same thread may change or invalidate
// the text.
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

// Finds the object's kind, checks the identifier against what that kind offers, then returns the
// same handle with one more reference. *out is cleared before the other checks, so a later failure
// leaves it null.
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
    // The lock was dropped after find, so another thread may have released the handle since;
    // add_ref checks it again before it is handed out.
    if (!HandleTable::instance().add_ref(handle)) throw Failure(EFFECTS_E_INVALID_HANDLE, "not a valid handle");
    *out = const_cast<void*>(handle);
    return EFFECTS_OK;
  });
}

}  // extern "C"
