// The handle table, reference counting and the last error under several
// threads: each thread plays its own instance on its own surfaces, as the
// apartment model asks, while all of them share the table. Then the misuse:
// several threads in one instance or surface are refused, not let in; and a
// fork child goes on painting what it inherited.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standard_effects.h"

namespace {

// Checks handles, errors and pixels of the C interface when several threads call it. Some tests
// give each thread its own instance and player and expect what a single thread would get. Others
// send threads into one instance, transition or surface and expect each call to succeed or return
// EFFECTS_E_BUSY. GatedPlayer makes such an overlap certain by holding a paint inside its callback
// until the test opens the gate. The last test forks and lets the child use the inherited handles.
// DllCanUnloadNow is checked in places, so tests must release what they create.
TEST(ModuleThreads, InstancesOnSeveralThreadsShareTheTable) {
  constexpr int kThreads = 6, kRounds = 60;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int round = 0; round < kRounds; ++round) {
        effects_instance* fx = nullptr;
        effects_surface *holder = nullptr, *player = nullptr;
        const std::uint8_t fill[4] = {static_cast<std::uint8_t>(t), 0, 0, 255};
        bool ok = effects_instance_create(&fx) == EFFECTS_OK &&
                  effects_raster_create(9, 7, fill, &holder) == EFFECTS_OK &&
                  effects_raster_create(9, 7, nullptr, &player) == EFFECTS_OK &&
                  effects_sSetStartupParamaters(fx, holder, holder, player) == EFFECTS_OK;
        for (std::int32_t v = 1; ok && v <= 4; ++v)
          ok = effects_sProcessEffect(fx, 1 + (round + t) % 115, v, 4) == EFFECTS_OK;
        // A failure on this thread is this thread's last error only.
        ok = ok && effects_sProcessEffect(fx, 1, 1, 0) == EFFECTS_E_DIVISION_BY_ZERO &&
             effects_last_error_status() == EFFECTS_E_DIVISION_BY_ZERO;
        std::uint8_t corner[4 * 9 * 7] = {};
        ok = ok && effects_raster_read_pixels(player, corner, 36, sizeof corner) == EFFECTS_OK && corner[0] == t;
        ok = ok && effects_last_error_status() == EFFECTS_OK;
        for (const void* h :
             {static_cast<const void*>(player), static_cast<const void*>(holder), static_cast<const void*>(fx)})
          ok = effects_release(h) == EFFECTS_OK && ok;
        if (!ok) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(DllCanUnloadNow(), EFFECTS_OK);
}

TEST(ModuleThreads, LastErrorIsPerThread) {
  // Releasing a null handle is a simple way to set an error on this thread.
  EXPECT_EQ(effects_release(nullptr), EFFECTS_E_INVALID_HANDLE);
  std::string other_message = "unset";
  // The join comes before other_message is read, so the string is not shared between running
  // threads.
  std::thread([&] { other_message = effects_last_error_message(); }).join();
  EXPECT_EQ(other_message, "");
  // The error survives both the other thread's query and, on the next line, the reading of its
  // message.
  EXPECT_EQ(effects_last_error_status(), EFFECTS_E_INVALID_HANDLE);
  EXPECT_NE(std::string(effects_last_error_message()).find("effects_release"), std::string::npos);
}

// A host player whose paint waits, inside the call, until the test lets it
// go; meanwhile the test calls in from another thread.
struct GatedPlayer {
  // Guards inside and open. The one condition variable serves both directions: paint announces
  // that it is inside, and the test announces that the gate is open.
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false, open = false;
  // Filled in when the host surface is created, and needed by paint to call back into the surface
  // it is painting.
  effects_surface* self = nullptr;
  // Starts as an error, so a paint that never ran cannot pass the final check.
  effects_status reentry = EFFECTS_E_INTERNAL;  // the painting thread calling back into its own surface

  // Serves as two of the size callbacks, so the host surface reports 32 for both. Returning 0
  // reports success.
  static std::int32_t size(void*, float* out) {
    *out = 32;
    return 0;
  }
  // Succeeds with a null picture, meaning that this surface has none to offer.
  static std::int32_t image(void*, effects_picture** out) {
    *out = nullptr;
    return 0;
  }
  static std::int32_t paint(void* user, effects_picture*, float, float, const effects_optional_arg*) {
    auto& p = *static_cast<GatedPlayer*>(user);
    float w = 0, h = 0;
    // Calls in before taking the mutex, from the thread that already holds the surface. The result
    // is read by the test after the join.
    p.reentry = effects_surface_get_scale_size(p.self, &w, &h);
    std::unique_lock lock(p.mutex);
    p.inside = true;
    p.changed.notify_all();
    // Waiting gives up the mutex, which lets the test lock it and set open. The predicate covers
    // spurious wake-ups, and because open stays true, later paints pass straight through.
    p.changed.wait(lock, [&] { return p.open; });
    return 0;
  }
};

// Holds one paint open on a second thread and tries five calls that need the same instance or the
// same player. Between the start of painter and its join the checks are EXPECTs: an ASSERT would
// return early and destroy a thread that is still joinable, which ends the program.
TEST(ModuleThreads, ASecondThreadInAnInstanceOrSurfaceIsRefused) {
  GatedPlayer gate;
  const effects_host_surface_ops ops = {sizeof(effects_host_surface_ops),
                                        GatedPlayer::size,
                                        GatedPlayer::size,
                                        GatedPlayer::image,
                                        GatedPlayer::paint,
                                        nullptr};
  effects_instance *fx = nullptr, *other = nullptr;
  effects_surface* holder = nullptr;
  ASSERT_EQ(effects_instance_create(&fx), EFFECTS_OK);
  ASSERT_EQ(effects_instance_create(&other), EFFECTS_OK);
  ASSERT_EQ(effects_raster_create(32, 32, nullptr, &holder), EFFECTS_OK);
  // &gate comes back to the callbacks as their user pointer, so gate must outlive the surface.
  ASSERT_EQ(effects_host_surface_create(&ops, &gate, &gate.self), EFFECTS_OK);
  ASSERT_EQ(effects_sSetStartupParamaters(fx, holder, holder, gate.self), EFFECTS_OK);
  // The second instance shares the player but is itself idle, which separates a busy surface from
  // a busy instance.
  ASSERT_EQ(effects_sSetStartupParamaters(other, holder, holder, gate.self), EFFECTS_OK);

  effects_status painted = EFFECTS_E_INTERNAL;
  std::thread painter([&] { painted = effects_sProcessEffect(fx, 7, 4, 4); });
  {
    // Goes on only once the paint is known to be inside its callback, so the refusals below do not
    // depend on timing.
    std::unique_lock lock(gate.mutex);
    gate.changed.wait(lock, [&] { return gate.inside; });
  }
  // The lambdas capture nothing, so they convert to plain function pointers; all they need comes
  // in as arguments. refused is text that the error message must contain.
  struct Case {
    const char* what;
    effects_status (*call)(effects_instance* fx, effects_instance* other, effects_surface* holder,
                           effects_surface* player);
    const char* refused;
  };
  const Case cases[] = {
      {"a frame of the instance",
       [](effects_instance* f, effects_instance*, effects_surface*, effects_surface*) {
         return effects_sProcessEffect(f, 1, 1, 2);
       },
       "instance is in use"},
      {"binding the instance",
       [](effects_instance* f, effects_instance*, effects_surface* h, effects_surface*) {
         return effects_sSetStartupParamaters(f, h, nullptr, nullptr);
       },
       "instance is in use"},
      {"a dispatch call",
       [](effects_instance* f, effects_instance*, effects_surface*, effects_surface*) {
         effects_value args[3] = {};
         // The arguments have the right count and kind, so the refusal comes from the instance
         // being in use and not from a bad argument.
         for (effects_value& a : args) a.kind = EFFECTS_VALUE_INT32;
         return effects_dispatch_invoke(f, EFFECTS_DISPID_sProcessEffect, args, 3, nullptr);
       },
       "instance is in use"},
      {"another instance painting the same player",
       [](effects_instance*, effects_instance* o, effects_surface*, effects_surface*) {
         // This instance is free, so the message has to name the surface.
         return effects_sProcessEffect(o, 7, 1, 1);
       },
       "surface is in use"},
      {"reading the player's scale size",
       [](effects_instance*, effects_instance*, effects_surface*, effects_surface* p) {
         float w, h;
         return effects_surface_get_scale_size(p, &w, &h);
       },
       "surface is in use"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(fx, other, holder, gate.self), EFFECTS_E_BUSY);
    EXPECT_EQ(effects_last_error_status(), EFFECTS_E_BUSY);
    EXPECT_NE(std::string(effects_last_error_message()).find(c.refused), std::string::npos)
        << effects_last_error_message();
  }
  EXPECT_STREQ(effects_status_name(EFFECTS_E_BUSY), "busy");
  // The holder is not inside a call: other threads may read it meanwhile.
  std::uint8_t corner[32 * 4 * 32];
  // 128 is the row size, 32 * 4, and the buffer holds 32 such rows.
  EXPECT_EQ(effects_raster_read_pixels(holder, corner, 128, sizeof corner), EFFECTS_OK);
  {
    // open is changed under the mutex; otherwise the painter could test it just before the change
    // and then miss the wake-up.
    std::lock_guard lock(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
  painter.join();
  EXPECT_EQ(painted, EFFECTS_OK);
  EXPECT_EQ(gate.reentry, EFFECTS_OK) << "the thread inside may call in again";
  // Free again: the refused calls now go through.
  EXPECT_EQ(effects_sProcessEffect(other, 7, 1, 1), EFFECTS_OK);
  for (const void* h : {static_cast<const void*>(fx), static_cast<const void*>(other), static_cast<const void*>(holder),
                        static_cast<const void*>(gate.self)})
    EXPECT_EQ(effects_release(h), EFFECTS_OK);
}

// Nothing forces the calls to overlap, so the test does not ask for a busy result. It asks that
// each call either succeeds or is refused, and that at least one succeeds.
TEST(ModuleThreads, EightThreadsOnOneInstanceAreRefusedNotLetIn) {
  // A 640 x 480 bilinear player: each paint works in the player's scratch,
  // which two paints at once would share.
  effects_instance* fx = nullptr;
  effects_surface *holder = nullptr, *old_holder = nullptr, *player = nullptr;
  const std::uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255};
  ASSERT_EQ(effects_instance_create(&fx), EFFECTS_OK);
  ASSERT_EQ(effects_raster_create(640, 480, red, &holder), EFFECTS_OK);
  ASSERT_EQ(effects_raster_create(640, 480, blue, &old_holder), EFFECTS_OK);
  ASSERT_EQ(effects_raster_create(640, 480, nullptr, &player), EFFECTS_OK);
  ASSERT_EQ(effects_raster_set_filter(player, EFFECTS_FILTER_BILINEAR), EFFECTS_OK);
  ASSERT_EQ(effects_raster_set_scale_size(holder, 613, 457), EFFECTS_OK);  // resampled paints
  ASSERT_EQ(effects_sSetStartupParamaters(fx, holder, old_holder, player), EFFECTS_OK);

  constexpr int kThreads = 8, kFrames = 40;
  // Three atomic counters sort the outcomes. other collects any status besides success and a
  // properly recorded refusal, and must stay 0.
  std::atomic<int> done{0}, busy{0}, other{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::vector<std::uint8_t> pixels(640 * 480 * 4);
      // Each thread keeps to one effect: threads 0, 1 and 2 draw effects 1, 14 and 27, up to 92
      // for thread 7. An odd thread replaces every fourth frame with a read, 10 of its 40 calls.
      for (int v = 1; v <= kFrames; ++v) {
        // Odd threads also read the player while the others paint it.
        const effects_status status =
            t % 2 == 1 && v % 4 == 0
                ? effects_raster_read_pixels(player, pixels.data(), 640 * 4, pixels.size())
                : effects_sProcessEffect(fx, static_cast<std::int16_t>(1 + (t * 13) % 115), v, kFrames);
        // The last error belongs to the calling thread, so it can be compared with the status even
        // while other threads are being refused.
        if (status == EFFECTS_OK) {
          ++done;
        } else if (status == EFFECTS_E_BUSY && effects_last_error_status() == EFFECTS_E_BUSY) {
          ++busy;
        } else {
          ++other;
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(other.load(), 0);
  EXPECT_GT(done.load(), 0);
  // The two add up to 8 * 40 = 320, but how they divide depends on scheduling.
  EXPECT_EQ(done.load() + busy.load(), kThreads * kFrames);
  // One thread alone after all that: every frame goes through.
  for (int v = 1; v <= 5; ++v) EXPECT_EQ(effects_sProcessEffect(fx, 1, v, 5), EFFECTS_OK);
  for (const void* h : {static_cast<const void*>(fx), static_cast<const void*>(player),
                        static_cast<const void*>(old_holder), static_cast<const void*>(holder)})
    EXPECT_EQ(effects_release(h), EFFECTS_OK);
}

// Each thread draws into its own output buffer, so the transition is the only thing they share for
// drawing.
TEST(ModuleThreads, ThreadsDrawingOneTransitionAreRefusedNotLetIn) {
  std::vector<std::uint8_t> old_pixels(320 * 240 * 4, 40), new_pixels(320 * 240 * 4, 200);
  const effects_image old_picture{old_pixels.data(), 320, 240, 320 * 4};
  const effects_image new_picture{new_pixels.data(), 320, 240, 320 * 4};
  effects_transition* transition = nullptr;
  // The output is twice the size of the pictures in each direction, and the options pointer is
  // null.
  ASSERT_EQ(effects_transition_create("41", &old_picture, &new_picture, 640, 480, nullptr, &transition), EFFECTS_OK);
  constexpr int kThreads = 4, kFrames = 30;
  std::atomic<int> done{0}, busy{0}, other{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      std::vector<std::uint8_t> pixels(640 * 480 * 4);
      const effects_output output{pixels.data(), 640, 480, 640 * 4};
      for (int k = 0; k <= kFrames; ++k) {
        // The nested conditional below picks one of the three counters by reference, and the
        // increment then applies to that atomic.
        const effects_status status = effects_transition_draw(transition, k, kFrames, 0, &output);
        (status == EFFECTS_OK ? done : status == EFFECTS_E_BUSY ? busy : other)++;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(other.load(), 0);
  EXPECT_GT(done.load(), 0);
  // Frames 0 to 30 make 31 calls per thread, 124 in all.
  EXPECT_EQ(done.load() + busy.load(), kThreads * (kFrames + 1));
  EXPECT_EQ(effects_release(transition), EFFECTS_OK);
}

// Pixels that say where they are and which picture they are of.
std::vector<std::uint8_t> marked_pixels(int width, int height, int seed) {
  // The width is widened before multiplying, so the product is computed in size_t.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      // Values wrap modulo 256: x = 95 with seed 1 gives 285 + 80 = 365, stored as 109. Pixel (0,
      // 0) is 80, 30, 1 for seed 1 and 160, 60, 2 for seed 2.
      p[0] = static_cast<std::uint8_t>(x * 3 + seed * 80);
      p[1] = static_cast<std::uint8_t>(y * 5 + seed * 30);
      p[2] = static_cast<std::uint8_t>((x ^ y) + seed);
      p[3] = 255;
    }
  return pixels;
}

// Every frame of every effect that one instance draws on its own player
// from the two shared holders: frames 1 .. m of each effect in turn, the
// player's pixels after each effect's last frame and after its middle one.
std::vector<std::vector<std::uint8_t>> draw_every_effect(effects_surface* new_holder, effects_surface* old_holder,
                                                         int width, int height, std::atomic<int>& failures) {
  // Frames 3 and 6 of each effect are kept. The result therefore holds two entries per effect in
  // order, which the caller relies on when it turns an index back into an effect number.
  constexpr int m = 6;
  std::vector<std::vector<std::uint8_t>> frames;
  effects_instance* fx = nullptr;
  effects_surface* player = nullptr;
  if (effects_instance_create(&fx) != EFFECTS_OK ||
      effects_raster_create(width, height, nullptr, &player) != EFFECTS_OK ||
      effects_raster_set_filter(player, EFFECTS_FILTER_BILINEAR) != EFFECTS_OK ||
      effects_sSetStartupParamaters(fx, new_holder, old_holder, player) != EFFECTS_OK) {
    // A failed setup returns an empty list; the caller sees it through the counter and the list's
    // size.
    ++failures;
    return frames;
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (std::int16_t effect = 1; effect <= 115; ++effect)
    for (std::int32_t v = 1; v <= m; ++v) {
      if (effects_sProcessEffect(fx, effect, v, m) != EFFECTS_OK) {
        ADD_FAILURE() << "effect " << effect << " frame " << v << ": " << effects_last_error_message();
        ++failures;
        // A failed frame adds no pixels, so the list comes out shorter if it was a kept one.
        continue;
      }
      if (v == m / 2 || v == m) {
        if (effects_raster_read_pixels(player, pixels.data(), static_cast<std::size_t>(width) * 4, pixels.size()) !=
            EFFECTS_OK)
          ++failures;
        // Stores a copy, so the same buffer can take the next read.
        frames.push_back(pixels);
      }
    }
  // The instance and player belong to this call; the holders belong to the caller and stay alive
  // for the other threads.
  effects_release(fx);
  effects_release(player);
  return frames;
}

// Draws everything once on this thread as the reference, then again on eight threads at the same
// time from the same holders, and compares frame by frame. Unlike the tests with a shared
// instance, no call may be refused here, because the threads only read the holders.
TEST(ModuleThreads, EightThreadsShareTwoHoldersAndDrawWhatOneThreadDraws) {
  // A host drawing several effects of the same two pictures at once: each
  // thread has its own instance and player, all bound to the same holders,
  // whose pictures and scale sizes are read from every thread together.
  constexpr int kWidth = 96, kHeight = 64, kThreads = 8;
  const std::vector<std::uint8_t> new_pixels = marked_pixels(kWidth, kHeight, 1),
                                  old_pixels = marked_pixels(kWidth, kHeight, 2);
  effects_surface *new_holder = nullptr, *old_holder = nullptr;
  ASSERT_EQ(effects_raster_create_from_rgba(new_pixels.data(), kWidth, kHeight, kWidth * 4, &new_holder), EFFECTS_OK);
  ASSERT_EQ(effects_raster_create_from_rgba(old_pixels.data(), kWidth, kHeight, kWidth * 4, &old_holder), EFFECTS_OK);
  ASSERT_EQ(effects_raster_set_scale_size(new_holder, 83, 59), EFFECTS_OK);  // resampled paints
  std::atomic<int> failures{0};
  const auto alone = draw_every_effect(new_holder, old_holder, kWidth, kHeight, failures);
  ASSERT_EQ(failures.load(), 0);
  // 115 effects with two kept frames each make 230 entries.
  ASSERT_EQ(alone.size(), 115u * 2);

  // Sized before the threads start, so each thread assigns its own element and the outer vector
  // does not reallocate under them.
  std::vector<std::vector<std::vector<std::uint8_t>>> shared(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread reports in and then spins until all eight have, which makes overlapping draws
      // likely.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();  // all start together
      shared[t] = draw_every_effect(new_holder, old_holder, kWidth, kHeight, failures);
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    // The sizes must agree before the loop indexes both lists by the same i.
    ASSERT_EQ(shared[t].size(), alone.size()) << "thread " << t;
    // Index 5 stands for effect 1 + 5 / 2 = 3, and being odd, for its last frame.
    for (std::size_t i = 0; i < alone.size(); ++i)
      EXPECT_TRUE(shared[t][i] == alone[i]) << "thread " << t << ", effect " << 1 + i / 2
                                            << (i % 2 ? " last" : " middle") << " frame differs from one thread's";
  }
  // A paint of a holder is still alone: it is refused while others read it
  // and goes through when they are done.
  const std::uint8_t grey[4] = {90, 90, 90, 255};
  effects_surface* grey_box = nullptr;
  ASSERT_EQ(effects_raster_create(kWidth, kHeight, grey, &grey_box), EFFECTS_OK);
  effects_instance* painter = nullptr;
  ASSERT_EQ(effects_instance_create(&painter), EFFECTS_OK);
  // Here new_holder takes the player's place and is painted instead of read. The reading threads
  // have been joined, so the paint goes through.
  ASSERT_EQ(effects_sSetStartupParamaters(painter, grey_box, grey_box, new_holder), EFFECTS_OK);
  EXPECT_EQ(effects_sProcessEffect(painter, 1, 1, 1), EFFECTS_OK);
  for (const void* h : {static_cast<const void*>(painter), static_cast<const void*>(grey_box),
                        static_cast<const void*>(new_holder), static_cast<const void*>(old_holder)})
    EXPECT_EQ(effects_release(h), EFFECTS_OK);
}

// A host holder whose picture is asked for while another thread paints it.
TEST(ModuleThreads, AHolderIsNotReadWhileItIsPaintedNorPaintedWhileItIsRead) {
  // The same gate as before, but the held surface is now the holder of a second instance.
  GatedPlayer gate;
  const effects_host_surface_ops ops = {sizeof(effects_host_surface_ops),
                                        GatedPlayer::size,
                                        GatedPlayer::size,
                                        GatedPlayer::image,
                                        GatedPlayer::paint,
                                        nullptr};
  effects_instance *fx = nullptr, *reader = nullptr;
  effects_surface *holder = nullptr, *player = nullptr;
  ASSERT_EQ(effects_instance_create(&fx), EFFECTS_OK);
  ASSERT_EQ(effects_instance_create(&reader), EFFECTS_OK);
  ASSERT_EQ(effects_raster_create(32, 32, nullptr, &holder), EFFECTS_OK);
  ASSERT_EQ(effects_raster_create(32, 32, nullptr, &player), EFFECTS_OK);
  ASSERT_EQ(effects_host_surface_create(&ops, &gate, &gate.self), EFFECTS_OK);
  // fx paints the host surface; `reader` reads it as its holder.
  ASSERT_EQ(effects_sSetStartupParamaters(fx, holder, holder, gate.self), EFFECTS_OK);
  // reader has its own player and is not in use, so the holder being painted is the one thing that
  // can refuse it.
  ASSERT_EQ(effects_sSetStartupParamaters(reader, gate.self, gate.self, player), EFFECTS_OK);
  effects_status painted = EFFECTS_E_INTERNAL;
  std::thread painter([&] { painted = effects_sProcessEffect(fx, 7, 4, 4); });
  {
    std::unique_lock lock(gate.mutex);
    gate.changed.wait(lock, [&] { return gate.inside; });
  }
  // Stays an EXPECT because painter is still running and must be joined before the test returns.
  EXPECT_EQ(effects_sProcessEffect(reader, 7, 4, 4), EFFECTS_E_BUSY);
  EXPECT_NE(std::string(effects_last_error_message()).find("surface is in use"), std::string::npos)
      << effects_last_error_message();
  {
    std::lock_guard lock(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
  painter.join();
  EXPECT_EQ(painted, EFFECTS_OK);
  for (const void* h :
       {static_cast<const void*>(fx), static_cast<const void*>(reader), static_cast<const void*>(holder),
        static_cast<const void*>(player), static_cast<const void*>(gate.self)})
    EXPECT_EQ(effects_release(h), EFFECTS_OK);
}

// Runs `child` in a fork child and returns its exit status; a child that
// has not ended within the time is killed (and reported as killed).
int in_fork_child(int (*child)(void* data), void* data, std::chrono::seconds limit) {
  // The child has only the thread that called fork. It leaves through _exit, which skips exit
  // handlers and does not flush output buffers copied from the parent. A result of -1 means that
  // fork failed.
  const pid_t pid = fork();
  if (pid == 0) _exit(child(data));
  if (pid < 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // With WNOHANG, waitpid returns 0 while the child is still running, so the loop looks again
  // every 10 milliseconds until the deadline.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Waits for the killed child so that it does not remain as a zombie process.
      waitpid(pid, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child ended by a signal gives 100 plus its number, so SIGSEGV, 11 on Linux, shows as 111.
  // That stays clear of the codes 0 to 5 that the fork test's child returns.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Carries the handles through the void pointer of in_fork_child, whose plain function pointer
// allows no captures.
struct ForkFixture {
  effects_instance* fx = nullptr;
  effects_surface *holder = nullptr, *player = nullptr;
};

TEST(ModuleThreads, AForkChildPaintsAndReleasesWhatItInherited) {
  // 1600 x 1200 paints go to the player's row threads.
  ForkFixture f;
  const std::uint8_t green[4] = {0, 255, 0, 255};
  ASSERT_EQ(effects_instance_create(&f.fx), EFFECTS_OK);
  ASSERT_EQ(effects_raster_create(1600, 1200, green, &f.holder), EFFECTS_OK);
  ASSERT_EQ(effects_raster_create(1600, 1200, nullptr, &f.player), EFFECTS_OK);
  ASSERT_EQ(effects_sSetStartupParamaters(f.fx, f.holder, f.holder, f.player), EFFECTS_OK);
  ASSERT_EQ(effects_sProcessEffect(f.fx, 1, 1, 1), EFFECTS_OK);  // the row threads are running now

  // Each step that can fail has its own exit code: 1 painting, 2 reading, 3 the pixel, 4
  // releasing, 5 unloading. The exit status is all the parent gets back, as a gtest failure
  // recorded in the child would not reach it.
  const auto child = [](void* data) {
    auto& c = *static_cast<ForkFixture*>(data);
    for (int v = 1; v <= 3; ++v)
      if (effects_sProcessEffect(c.fx, 52, v, 3) != EFFECTS_OK) return 1;
    std::vector<std::uint8_t> pixels(1600 * 1200 * 4);
    if (effects_raster_read_pixels(c.player, pixels.data(), 1600 * 4, pixels.size()) != EFFECTS_OK) return 2;
    // Pixel (800, 600) is the centre. Its green byte is at (600 * 1600 + 800) * 4 + 1 = 3843201.
    if (pixels[(600 * 1600 + 800) * 4 + 1] != 255) return 3;  // the new picture, green
    for (const void* h :
         {static_cast<const void*>(c.fx), static_cast<const void*>(c.player), static_cast<const void*>(c.holder)})
      if (effects_release(h) != EFFECTS_OK) return 4;
    // The child works on its own copy of the process memory, so its releases empty its own table
    // and leave the parent's handles alone.
    return DllCanUnloadNow() == EFFECTS_OK ? 0 : 5;
  };
  EXPECT_EQ(in_fork_child(child, &f, std::chrono::seconds(60)), 0) << "-2: the child hung";
  // The parent's own threads are untouched by the child.
  EXPECT_EQ(effects_sProcessEffect(f.fx, 52, 2, 3), EFFECTS_OK);
  for (const void* h :
       {static_cast<const void*>(f.fx), static_cast<const void*>(f.player), static_cast<const void*>(f.holder)})
    EXPECT_EQ(effects_release(h), EFFECTS_OK);
}

}  // namespace
