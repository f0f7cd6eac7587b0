#include "component/standard_effects.hpp"

#include <span>
#include <string>
#include <string_view>

#include "notation/checked_arithmetic.hpp"
#include "component/effect_table.hpp"
#include "notation/evaluate.hpp"

namespace StandardEffects {
namespace {

using notation::Cell;
using notation::Phase;
using notation::Row;
using notation::Source;
using notation::Symbol;

enum class Member { NewHolder, OldHolder, Player };

const char* member_text(Member member) {
  switch (member) {
    case Member::NewHolder: return "the new-picture holder (objPicHolder1)";
    case Member::OldHolder: return "the old-picture holder (objPicHolder2)";
    case Member::Player: return "the player (objPicPlayer)";
  }
  return "?";
}

std::shared_ptr<PictureBox> bind(const ObjectRef& object, const char* argument) {
  if (!object) return nullptr;
  auto box = query_picture_box(object);
  if (!box)
    throw EffectError(ErrorKind::TypeMismatch,
                      std::string("type mismatch: ") + argument + " does not offer the PictureBox interface");
  return box;
}

// One frame's access to the three members: every surface operation goes
// through here, so an unbound member and a failure code become errors at the
// operation that met them.
class Surfaces {
 public:
  Surfaces(std::shared_ptr<PictureBox> new_holder, std::shared_ptr<PictureBox> old_holder,
           std::shared_ptr<PictureBox> player)
      : new_holder_(std::move(new_holder)), old_holder_(std::move(old_holder)), player_(std::move(player)) {}

  PictureRef image(Source source) {
    const Member member = source == Source::New ? Member::NewHolder : Member::OldHolder;
    SurfaceResult<PictureRef> r = need(member).Image();
    check(r.status, "Image", member);
    return std::move(r.value);
  }

  double size(Symbol s) {
    const Member member = (s == Symbol::W || s == Symbol::H) ? Member::Player : Member::NewHolder;
    const bool width = s == Symbol::W || s == Symbol::W1;
    PictureBox& box = need(member);
    const SurfaceResult<float> r = width ? box.ScaleWidth() : box.ScaleHeight();
    check(r.status, width ? "ScaleWidth" : "ScaleHeight", member);
    return static_cast<double>(r.value);
  }

  void paint(const PictureRef& picture, float X1, float Y1, const PaintArgs& args) {
    check(need(Member::Player).PaintPicture(picture, X1, Y1, args), "PaintPicture", Member::Player);
  }

 private:
  PictureBox& need(Member member) {
    const std::shared_ptr<PictureBox>& s = member == Member::NewHolder   ? new_holder_
                                           : member == Member::OldHolder ? old_holder_
                                                                         : player_;
    if (!s)
      throw EffectError(ErrorKind::SurfaceNotSet,
                        std::string("surface not set: ") + member_text(member) + " is not bound");
    return *s;
  }

  static void check(SurfaceStatus status, const char* operation, Member member) {
    if (status.ok()) return;
    throw EffectError(ErrorKind::SurfaceFailure,
                      std::string("surface failure: ") + operation + " on " + member_text(member) +
                          " reported failure code " + std::to_string(status.code()),
                      status.code());
  }

  // Held for the frame, so that a host rebinding from inside a surface call
  // cannot destroy a surface while it is being called.
  std::shared_ptr<PictureBox> new_holder_, old_holder_, player_;
};

// How a fault's message names the effect: by its number, or by the name of an
// effect of one's own. Formatted only when a fault is raised.
struct EffectLabel {
  std::int16_t number = 0;
  std::string_view name;  // used when not empty
};

[[noreturn]] void raise_fault(const FloatingFaults& faults, EffectLabel effect, const Row& row, std::int32_t v,
                              std::int32_t m) {
  // With several faults at one test, division by zero is reported first,
  // then the invalid operation, then the overflow.
  const auto [kind, what] = faults.division_by_zero ? std::pair{ErrorKind::DivisionByZero, "division by zero"}
                            : faults.invalid
                                ? std::pair{ErrorKind::InvalidOperation, "invalid floating-point operation"}
                                : std::pair{ErrorKind::Overflow, "overflow"};
  const std::string name = effect.name.empty() ? std::to_string(effect.number) : std::string(effect.name);
  throw EffectError(kind, std::string(what) + " in the arguments of effect " + name + ", call " +
                              std::to_string(row.call.number) + " (v = " + std::to_string(v) +
                              ", m = " + std::to_string(m) + ")");
}

// Runs one drawing sequence: for each row, fetch its picture, evaluate its
// cells in argument order (a surface read for every W, H, W1 and H1 met),
// test the faults, paint.
void run_sequence(std::span<const Row> rows, EffectLabel effect, Surfaces& surfaces, std::int32_t v, std::int32_t m) {
  const double dv = static_cast<double>(v);
  const double dm = static_cast<double>(m);
  // Effect 115 picks its phase by comparing v with m / 2 in double precision.
  const Phase phase = dm / 2 >= dv ? Phase::First : Phase::Second;

  PictureRef picture;  // released when the next row's picture takes its place
  for (const Row& row : rows) {
    if (row.call.phase != Phase::Always && row.call.phase != phase) continue;

    picture = surfaces.image(row.picture);

    FloatingFaults faults;
    auto value_of = [&](Symbol s) -> double {
      switch (s) {
        case Symbol::v: return dv;
        case Symbol::m: return dm;
        case Symbol::vp: return checked::round_to_int32(dv - dm / 2, faults);
        default: return surfaces.size(s);
      }
    };
    auto pass = [&](const Cell& cell) -> OptionalArg {
      switch (cell.kind()) {
        case Cell::Kind::Omitted: return omitted;
        case Cell::Kind::Double: return evaluate(cell.formula(), value_of, faults);
        case Cell::Kind::Single: return checked::to_single(evaluate(cell.formula(), value_of, faults), faults);
        case Cell::Kind::Int16: return cell.constant();
      }
      return omitted;
    };

    const float X1 = checked::to_single(evaluate(row.X1, value_of, faults), faults);
    const float Y1 = checked::to_single(evaluate(row.Y1, value_of, faults), faults);
    PaintArgs args;
    args.Width1 = pass(row.Width1);
    args.Height1 = pass(row.Height1);
    args.X2 = pass(row.X2);
    args.Y2 = pass(row.Y2);
    args.Width2 = pass(row.Width2);
    args.Height2 = pass(row.Height2);

    if (faults.any()) raise_fault(faults, effect, row, v, m);
    surfaces.paint(picture, X1, Y1, args);
  }
}

// The final frame: the whole new picture at its natural size at the origin.
void paint_final_frame(Surfaces& surfaces) {
  const PictureRef picture = surfaces.image(Source::New);
  surfaces.paint(picture, 0.0f, 0.0f, PaintArgs{});
}

// One frame v of m of the effect drawn by `rows`, numbered or one's own.
void play_frame(Surfaces& surfaces, std::span<const Row> rows, EffectLabel effect, std::int32_t v, std::int32_t m) {
  // 1. Frame 0 draws nothing and reads nothing else.
  if (v == 0) return;

  // 2. The final frame paints the whole new picture at its natural size at
  //    the origin, whatever the effect.
  if (v == m) {
    paint_final_frame(surfaces);
    return;
  }

  // 3. Numbers outside 1 to 115 have no rows and draw nothing.
  if (rows.empty()) return;

  // 4. The effect's drawing sequence.
  run_sequence(rows, effect, surfaces, v, m);
}

}  // namespace

BrelmStandardEffects::~BrelmStandardEffects() { Class_Terminate(); }

void BrelmStandardEffects::Class_Terminate() noexcept {
  new_holder_.reset();
  old_holder_.reset();
  player_.reset();
}

void BrelmStandardEffects::sSetStartupParamaters(const ObjectRef& objPicHolder1, const ObjectRef& objPicHolder2,
                                                 const ObjectRef& objPicPlayer) {
  new_holder_ = bind(objPicHolder1, "objPicHolder1");
  old_holder_ = bind(objPicHolder2, "objPicHolder2");
  player_ = bind(objPicPlayer, "objPicPlayer");
}

void BrelmStandardEffects::sProcessEffect(const std::int16_t& effctNum, const std::int32_t& lngValue,
                                          const std::int32_t& lngMax) {
  Surfaces surfaces(new_holder_, old_holder_, player_);
  play_frame(surfaces, drawing_sequence(effctNum), EffectLabel{effctNum, {}}, lngValue, lngMax);
}

void BrelmStandardEffects::process_custom_effect(const CustomEffect& effect, const std::int32_t& lngValue,
                                                 const std::int32_t& lngMax) {
  Surfaces surfaces(new_holder_, old_holder_, player_);
  play_frame(surfaces, effect.rows, EffectLabel{0, effect.name}, lngValue, lngMax);
}

}  // namespace StandardEffects
