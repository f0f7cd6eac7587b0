// `effects trace` as other tools read it: its JSON Lines, exit statuses and
// usage errors, and numbers that read back exactly as the values passed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/process.hpp"
#include "tests/component/harness.hpp"

namespace StandardEffects::testing {
namespace {

// Splits at each newline and drops it. Text after the last newline is not returned but fails the
// check below: "a\nb" yields only "a", with start 2 against a size of 3. Empty text gives no lines
// and passes.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "the output ends with a newline";
  return lines;
}

TEST(TraceCommand, PrintsEveryOperationThenTheResult) {
  const RunResult r = run_effects({"trace", "--effect", "10", "--frame", "3", "--frames", "7", "--player", "800,600"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // With W = 800, v = 3 and m = 7, W * v / m is 342.857, the width, and W less that is 457.142,
  // the position. The position appears twice: rounded to a single as X1 and kept as a double as
  // X2. Each read of the player's width has its own line, and omitted arguments are null.
  const std::vector<std::string> expected = {
      R"({"surface":"new","op":"Image"})",
      R"({"surface":"player","op":"ScaleWidth"})",
      R"({"surface":"player","op":"ScaleWidth"})",
      R"({"surface":"player","op":"ScaleWidth"})",
      R"({"surface":"player","op":"ScaleWidth"})",
      R"({"surface":"player","op":"ScaleWidth"})",
      R"({"surface":"player","op":"PaintPicture","picture":"new","args":[{"single":457.1428527832031},{"single":0},null,null,{"double":457.1428571428571},null,{"double":342.8571428571429},null,null]})",
      R"({"result":"ok"})",
  };
  EXPECT_EQ(lines_of(r.out), expected);
}

// The trace of a frame against the same frame run here on recording
// surfaces: the same operations, and every number reads back as exactly the
// value of the kind that was passed.
TEST(TraceCommand, NumbersReadBackExactlyInTheirKind) {
  struct Frame {
    std::int32_t v, m;
    float W, H, W1, H1;
  };
  // Odd sizes, a negative v, a negative m and the extremes 0.1f and 3e7f produce values with long
  // fractions, negative signs and large magnitudes, where a lossy number format would show.
  const Frame frames[] = {{3, 7, 801, 601, 640, 481}, {-4, 9, 800, 600, 800, 600}, {13, -6, 0.1f, 3e7f, 5, 7}};
  for (std::int16_t effect = 1; effect <= 115; ++effect) {
    for (const Frame& f : frames) {
      SCOPED_TRACE(fmt::format("effect {} v={} m={}", effect, f.v, f.m));
      // The frame runs in this process first, and its journal is the reference for the tool's
      // output. Formatting a float with {} writes the shortest digits that read back as the same
      // float, so both runs start from equal sizes.
      Harness h(f.W, f.H, f.W1, f.H1);
      h.frame(effect, f.v, f.m);
      const RunResult r = run_effects({"trace", "--effect", std::to_string(effect), "--frame", std::to_string(f.v),
                                       "--frames", std::to_string(f.m), "--player", fmt::format("{},{}", f.W, f.H),
                                       "--holder", fmt::format("{},{}", f.W1, f.H1)});
      const std::vector<std::string> lines = lines_of(r.out);
      const std::vector<recording::Operation>& ops = h.journal->operations();
      // One line for each operation plus the result line. This has to stop the test on a mismatch,
      // since lines[i] is indexed by operation below.
      ASSERT_EQ(lines.size(), ops.size() + 1);
      for (std::size_t i = 0; i < ops.size(); ++i) {
        const nlohmann::json j = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(j.at("surface"), ops[i].surface);
        EXPECT_EQ(j.at("op"), recording::operation_name(ops[i].kind));
        // The picture and the arguments are compared for paints only; other operations are checked
        // by surface and name.
        if (ops[i].kind != recording::OperationKind::PaintPicture) continue;
        EXPECT_EQ(j.at("picture"), ops[i].picture);
        const recording::Operation& op = ops[i];
        // The JSON array is positional, so this order must match the one the tool prints:
        // destination position and size, source position and size, then the opcode.
        const OptionalArg passed[] = {op.X1,      op.Y1,          op.args.Width1,  op.args.Height1, op.args.X2,
                                      op.args.Y2, op.args.Width2, op.args.Height2, op.args.Opcode};
        const nlohmann::json& args = j.at("args");
        ASSERT_EQ(args.size(), 9u);
        for (std::size_t a = 0; a < 9; ++a) {
          const OptionalArg& p = passed[a];
          if (is_omitted(p)) {
            EXPECT_TRUE(args[a].is_null()) << a;
            continue;
          }
          // A passed argument is an object with a single key, and the key names its kind.
          ASSERT_EQ(args[a].size(), 1u) << a;
          const nlohmann::json& arg = args[a];
          // The kind held by the recorded argument picks the key to look up. at() throws when the
          // key is absent, so a double printed as a single fails even if the numbers are equal.
          std::visit(
              Overloaded{[](std::monostate) {}, [&](double d) { EXPECT_EQ(arg.at("double").get<double>(), d) << a; },
                         [&](float f) { EXPECT_EQ(arg.at("single").get<float>(), f) << a; },
                         [&](std::int16_t i) { EXPECT_EQ(arg.at("int16").get<std::int16_t>(), i) << a; }},
              p);
        }
      }
      const nlohmann::json result = nlohmann::json::parse(lines.back());
      // Both sides are booleans: "ok" must appear exactly when the run in this process had no
      // error, and the exit status must agree.
      EXPECT_EQ(result.at("result") == "ok", !h.error.has_value());
      EXPECT_EQ(r.status, h.error ? 1 : 0);
    }
  }
}

TEST(TraceCommand, FailuresEndWithTheErrorLine) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> tail;  // the last lines of the output
  };
  const std::vector<std::string> frame = {"trace",    "--effect", "48",       "--frame", "3",
                                          "--frames", "10",       "--player", "800,600"};
  // Copies the base command, so no case sees another's extra options.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> all = frame;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  // --fail-at counts surface operations from 1, and the failing one is still printed before the
  // error line. Without --fail-code the code is 1. An unbound holder prints no operation of its
  // own, so the paint before it is the last one shown. Dividing by m = 0 comes after the width was
  // read.
  const Case cases[] = {
      {with({"--fail-at", "4", "--fail-code", "-7"}),
       {R"({"surface":"old","op":"Image"})",
        R"({"result":"error","error":"surface-failure","message":"surface failure: Image on the old-picture holder (objPicHolder2) reported failure code -7","code":-7})"}},
      {with({"--fail-at", "1"}),
       {R"({"surface":"new","op":"Image"})",
        R"({"result":"error","error":"surface-failure","message":"surface failure: Image on the new-picture holder (objPicHolder1) reported failure code 1","code":1})"}},
      {with({"--unbound", "old"}),
       {R"({"surface":"player","op":"PaintPicture","picture":"new","args":[{"single":0},{"single":0},{"double":240},null,null,null,null,null,null]})",
        R"({"result":"error","error":"surface-not-set","message":"surface not set: the old-picture holder (objPicHolder2) is not bound"})"}},
      {{"trace", "--effect", "5", "--frame", "-3", "--frames", "0", "--player", "800,600"},
       {R"({"surface":"player","op":"ScaleWidth"})",
        R"j({"result":"error","error":"division-by-zero","message":"division by zero in the arguments of effect 5, call 1 (v = -3, m = 0)"})j"}},
  };
  for (const Case& c : cases) {
    const RunResult r = run_effects(c.args);
    EXPECT_EQ(r.status, 1) << r.out;
    const std::vector<std::string> lines = lines_of(r.out);
    // Guards the subtraction below, which would step before the first line if the output were
    // shorter than the tail.
    ASSERT_GE(lines.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(c.tail.size()), lines.end()), c.tail);
  }
}

// The table: the paints alone, numbers in their own kind's shortest digits,
// columns aligned, and the result line; a failed frame says why and exits 1.
TEST(TraceCommand, TableShowsThePaintsAligned) {
  const RunResult ok = run_effects(
      {"trace", "--effect", "106", "--frame", "3", "--frames", "10", "--player", "800,600", "--format", "table"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  // Here 240 is 800 * 3 / 10, 560 is 800 - 240, and each band is 600 / 3 = 200 high. A dash marks
  // an omitted argument. The total of 17 counts the size and image reads as well as the paints.
  const std::vector<std::string> expected = {
      "PAINT  ON      PICTURE   X1   Y1  WIDTH1  HEIGHT1  X2   Y2  WIDTH2  HEIGHT2  OPCODE",
      "    1  player  new        0    0       -        -   -    -     240      200       -",
      "    2  player  new      560  200       -        -   -  200       -      200       -",
      "    3  player  new        0  400     240        -   -  400       -      200       -",
      "3 paints, 17 surface operations in all: ok",
  };
  EXPECT_EQ(lines_of(ok.out), expected);
  const RunResult by_name = run_effects({"trace", "--effect", "three-bands-from-left", "--frame", "3", "--frames", "10",
                                         "--player", "800,600", "--format", "table"});
  // An effect's name must select the same effect as its number, down to identical output.
  EXPECT_EQ(by_name.out, ok.out);

  const RunResult exact = run_effects(
      {"trace", "--effect", "10", "--frame", "3", "--frames", "7", "--player", "800,600", "--format", "table"});
  const std::vector<std::string> lines = lines_of(exact.out);
  // Heading, one paint and the result; the row is indexed next, so the count must hold first.
  ASSERT_EQ(lines.size(), 3u) << exact.out;
  // X1 is a single, X2 and WIDTH2 doubles (compare the JSON test above).
  EXPECT_EQ(lines[1],
            "    1  player  new      457.14285   0       -        -  457.1428571428571   -  342.8571428571429"
            "        -       -");

  const RunResult failed = run_effects({"trace", "--effect", "48", "--frame", "3", "--frames", "10", "--player",
                                        "800,600", "--fail-at", "4", "--fail-code", "-7", "--format", "table"});
  EXPECT_EQ(failed.status, 1);
  // The failed operation is included in the 4, and a single paint is written without the plural.
  EXPECT_EQ(lines_of(failed.out).back(),
            "1 paint, 4 surface operations in all: error (surface-failure, code -7): surface failure: Image on the "
            "old-picture holder (objPicHolder2) reported failure code -7");
}

TEST(TraceCommand, UsageErrorsExitWithTwoAndPrintNothingOnStandardOutput) {
  // Builds a valid command and changes it by pairs, replacing the value of an option already there
  // and appending others, so each case has one thing wrong.
  auto trace = [](std::vector<std::string> changes) {
    std::vector<std::string> args = {"trace", "--effect", "1", "--frame", "3", "--frames", "10", "--player", "800,600"};
    for (std::size_t i = 0; i + 1 < changes.size(); i += 2) {
      auto at = std::find(args.begin(), args.end(), changes[i]);
      if (at == args.end()) {
        args.push_back(changes[i]);
        args.push_back(changes[i + 1]);
      } else {
        *(at + 1) = changes[i + 1];
      }
    }
    return args;
  };
  // The integers lie one step outside their ranges: 32768 and -32769 for 16 bits, 2147483648 and
  // -2147483649 for 32. 1e39 is finite as a double but exceeds the largest single, about 3.4e38.
  // The case written without the helper leaves out options the helper would fill in.
  const std::vector<std::vector<std::string>> cases = {
      trace({"--effect", "32768"}),
      trace({"--effect", "-32769"}),
      trace({"--frame", "2147483648"}),
      trace({"--frames", "-2147483649"}),
      trace({"--frame", "3.5"}),
      trace({"--player", "inf,600"}),
      trace({"--player", "800,nan"}),
      trace({"--player", "800"}),
      trace({"--player", "1e39,600"}),
      trace({"--holder", "800;600"}),
      trace({"--fail-at", "0"}),
      trace({"--fail-at", "2", "--fail-code", "0"}),
      trace({"--unbound", "everything"}),
      trace({"--bogus", "1"}),
      {"trace", "--effect", "1"},
      trace({"--format", "csv"}),
      trace({"--effect", "push-from-lft"}),
  };
  for (const std::vector<std::string>& args : cases) {
    const RunResult r = run_effects(args);
    SCOPED_TRACE(fmt::format("{}", fmt::join(args, " ")));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Exactly one newline means the whole complaint fits on one finished line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
}  // namespace StandardEffects::testing
