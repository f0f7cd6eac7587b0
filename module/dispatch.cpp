// The dispatch interface: names to identifiers, calls by identifier with
// tagged values, and the type information they are read from.
#include <cstring>
#include <limits>
#include <string>

#include "internal.hpp"

namespace StandardEffects::module {
namespace {

// An argument's position is its identifier: the name lookup returns it and the invoke call reads
// args by it. Reordering a table changes both.
constexpr effects_arg_info kBindArgs[] = {
    {"objPicHolder1", EFFECTS_VALUE_OBJECT, 1},
    {"objPicHolder2", EFFECTS_VALUE_OBJECT, 1},
    {"objPicPlayer", EFFECTS_VALUE_OBJECT, 1},
};
constexpr effects_arg_info kFrameArgs[] = {
    {"effctNum", EFFECTS_VALUE_INT16, 1},
    {"lngValue", EFFECTS_VALUE_INT32, 1},
    {"lngMax", EFFECTS_VALUE_INT32, 1},
};
constexpr effects_operation_info kOperations[] = {
    {"sSetStartupParamaters", EFFECTS_DISPID_sSetStartupParamaters, 3, kBindArgs},
    {"sProcessEffect", EFFECTS_DISPID_sProcessEffect, 3, kFrameArgs},
};

const effects_type_info kTypeInfo = {
    "StandardEffects",
    1,
    0,
    0,
    "BrelmStandardEffects",
    "_BrelmStandardEffects",
    EFFECTS_CLSID_BrelmStandardEffects,
    EFFECTS_IID__BrelmStandardEffects,
    EFFECTS_LIBID_StandardEffects,
    2,
    0,
    kOperations,
};

// Ignores case for ASCII letters only and does not depend on the locale.
bool same_name(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(*a) != lower(*b)) return false;
  }
  // The loop stops at the end of the shorter name. "abc" against "abcd" then compares NUL with 'd'
  // and fails, so a prefix does not match.
  return *a == *b;
}

// Null means that no operation has this identifier, which effects_dispatch_invoke turns into its
// own error.
const effects_operation_info* operation(std::int32_t dispid) {
  for (const effects_operation_info& op : kOperations)
    if (op.dispid == dispid) return &op;
  return nullptr;
}

const char* kind_name(std::int32_t kind) {
  switch (kind) {
    case EFFECTS_VALUE_EMPTY: return "empty";
    case EFFECTS_VALUE_OBJECT: return "an object";
    case EFFECTS_VALUE_INT16: return "a 16-bit integer";
    case EFFECTS_VALUE_INT32: return "a 32-bit integer";
    case EFFECTS_VALUE_DOUBLE: return "a double";
  }
  return "a value of unknown kind";
}

/// A dispatch argument converted to its declared kind, or the type mismatch.
class Arguments {
 public:
  // Keeps references to the caller's array and error slot, so it must not outlive the call.
  Arguments(const effects_operation_info& op, const effects_value* args, std::int32_t* arg_error)
      : op_(op), args_(args), arg_error_(arg_error) {}

  // Accepts either integer width and then tests the range. A 32-bit 40000 for effctNum fails,
  // while a 32-bit 7 passes. With the full 32-bit range as limits the test cannot fail, so its
  // message speaks of 16 bits only.
  std::int32_t integer(int i, std::int32_t low, std::int32_t high) {
    const effects_value& v = args_[i];
    std::int32_t value = 0;
    if (v.kind == EFFECTS_VALUE_INT16) {
      value = v.as.int16;
    } else if (v.kind == EFFECTS_VALUE_INT32) {
      value = v.as.int32;
    } else {
      mismatch(i, std::string("is ") + kind_name(v.kind));
    }
    if (value < low || value > high) mismatch(i, std::to_string(value) + " does not fit in 16 bits");
    return value;
  }

  // Takes no other kind in place of an object; an empty value is a mismatch, not a null object.
  const void* object(int i) {
    const effects_value& v = args_[i];
    if (v.kind != EFFECTS_VALUE_OBJECT) mismatch(i, std::string("is ") + kind_name(v.kind));
    return v.as.object;
  }

  // Stores the index before throwing, so the caller gets the position as well as text such as
  // "argument 0 (effctNum) of sProcessEffect is a double, expected a 16-bit integer".
  [[noreturn]] void mismatch(int i, const std::string& why) {
    if (arg_error_ != nullptr) *arg_error_ = i;
    throw Failure(EFFECTS_E_TYPE_MISMATCH, std::string("type mismatch: argument ") + std::to_string(i) + " (" +
                                               op_.args[i].name + ") of " + op_.name + " " + why + ", expected " +
                                               kind_name(op_.args[i].kind));
  }

 private:
  const effects_operation_info& op_;
  const effects_value* args_;
  std::int32_t* arg_error_;
};

}  // namespace

const effects_type_info& type_info() { return kTypeInfo; }

}  // namespace StandardEffects::module

using namespace StandardEffects;
using namespace StandardEffects::module;

extern "C" {

effects_status effects_dispatch_get_ids_of_names(effects_instance* instance, const char* const* names, int32_t count,
                                                 int32_t* ids) {
  return guarded(__func__, [&] {
    // The result is dropped; the call is here to reject a handle that is not an instance.
    lookup<InstanceObject>(instance, Kind::Instance, "instance");
    if (count < 1) throw Failure(EFFECTS_E_INVALID_ARGUMENT, "count must be at least 1");
    require(names, "names");
    require(ids, "ids");
    // Filled first, so that after a failure the caller can tell from ids which names were found.
    for (int32_t i = 0; i < count; ++i) ids[i] = EFFECTS_DISPID_UNKNOWN;
    std::string unknown;
    // Gathers every unknown name, so that one error lists them all.
    const auto note = [&](const char* name) {
      unknown += unknown.empty() ? "" : ", ";
      unknown += name == nullptr ? "(null)" : std::string("\"") + name + "\"";
    };
    const effects_operation_info* op = nullptr;
    // The first name is the operation, the rest are its arguments. "sprocesseffect" with "lngMax"
    // gives that operation's identifier and then 2.
    if (names[0] != nullptr)
      for (const effects_operation_info& o : kOperations)
        if (same_name(names[0], o.name)) op = &o;
    if (op == nullptr) {
      note(names[0]);
    } else {
      ids[0] = op->dispid;
    }
    for (int32_t i = 1; i < count; ++i) {
      // Without a known operation there is no argument list to search, so all the remaining names
      // count as unknown.
      if (op != nullptr && names[i] != nullptr)
        for (int32_t a = 0; a < op->arg_count; ++a)
          if (same_name(names[i], op->args[a].name)) ids[i] = a;
      if (ids[i] == EFFECTS_DISPID_UNKNOWN) note(names[i]);
    }
    if (!unknown.empty()) throw Failure(EFFECTS_E_UNKNOWN_NAME, "unknown name " + unknown);
    return EFFECTS_OK;
  });
}

effects_status effects_dispatch_invoke(effects_instance* instance, int32_t dispid, const effects_value* args,
                                       int32_t count, int32_t* arg_error) {
  return guarded(__func__, [&] {
    // -1 means that no single argument is at fault; it is set before anything can fail.
    if (arg_error != nullptr) *arg_error = -1;
    auto object = lookup<InstanceObject>(instance, Kind::Instance, "instance");
    const auto in = object->enter("instance");
    const effects_operation_info* op = operation(dispid);
    if (op == nullptr)
      throw Failure(EFFECTS_E_MEMBER_NOT_FOUND, "no operation has dispatch identifier " + std::to_string(dispid));
    // The count must match exactly, which lets the code below index args without bounds tests.
    if (count != op->arg_count)
      throw Failure(EFFECTS_E_BAD_ARG_COUNT, std::string(op->name) + " takes " + std::to_string(op->arg_count) +
                                                 " arguments, not " + std::to_string(count));
    require(args, "args");
    Arguments a(*op, args, arg_error);
    if (dispid == EFFECTS_DISPID_sSetStartupParamaters) {
      ObjectRef bound[3];
      // Remembers the first object that is not a picture box, to fill arg_error if the binding
      // fails. Null objects are passed over.
      int first_not_a_box = -1;
      for (int i = 0; i < 3; ++i) {
        bound[i] = lookup_any(a.object(i), op->args[i].name);
        if (first_not_a_box < 0 && bound[i] && !query_picture_box(bound[i])) first_not_a_box = i;
      }
      try {
        object->effects.sSetStartupParamaters(bound[0], bound[1], bound[2]);
      } catch (const EffectError& e) {
        // Other failures of the binding leave arg_error at -1, as they do not concern an
        // argument's type.
        if (e.kind() == ErrorKind::TypeMismatch && arg_error != nullptr) *arg_error = first_not_a_box;
        throw;
      }
    } else {
      // Only sProcessEffect gets here, since operation() knows two identifiers. A further entry in
      // kOperations needs a branch of its own.
      constexpr std::int32_t int32_low = std::numeric_limits<std::int32_t>::min(),
                             int32_high = std::numeric_limits<std::int32_t>::max();
      // The limits make the narrowing cast lossless. The arguments are converted in order, so the
      // first bad one is reported.
      const auto effect = static_cast<std::int16_t>(a.integer(0, -32768, 32767));
      const std::int32_t v = a.integer(1, int32_low, int32_high);
      const std::int32_t m = a.integer(2, int32_low, int32_high);
      object->effects.sProcessEffect(effect, v, m);
    }
    return EFFECTS_OK;
  });
}

effects_status effects_dispatch_get_type_info(effects_instance* instance, const effects_type_info** out) {
  return guarded(__func__, [&] {
    require(out, "out");
    lookup<InstanceObject>(instance, Kind::Instance, "instance");
    *out = &type_info();
    return EFFECTS_OK;
  });
}

}  // extern "C"
