// The speaker's device rests and wakes, on SDL's dummy audio device, which
// runs its thread and callback without any sound hardware; and the order in
// which the speaker tries its drivers.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/speaker.h"

namespace kk {
namespace {

using namespace std::chrono_literals;

class SpeakerRest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL reads this variable when it starts its audio, so it has to be set before the speaker
    // opens; the 1 replaces a value the environment already holds.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(0), 0);
    speaker_.KeepEvents();
    speaker_.Open();
    ASSERT_GT(speaker_.SampleRate(), 0) << SDL_GetError();
  }
  void TearDown() override {
    speaker_.Close();
    SDL_Quit();
  }

  // The audio thread's report of the change it played, within a generous time.
  bool Played(uint16_t hz) {
    const RealClock::time_point giveUp = RealClock::now() + 30s;
    while (RealClock::now() < giveUp) {
      AudioEvent event;
      // Events that do not match are taken and dropped, so a test that waits for two changes has
      // to ask for them in the order they play.
      while (speaker_.TakeEvent(event)) {
        if (event.kind == AudioEvent::Kind::Change && event.hz == hz) return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  SdlSpeaker speaker_;
};

TEST_F(SpeakerRest, RestsOnlyAWhileAfterTheToneEnded) {
  ASSERT_TRUE(speaker_.RestTime());
  EXPECT_LE(*speaker_.RestTime(), RealClock::now());
  const RealClock::time_point on = RealClock::now();
  speaker_.ToneOn(420, on);
  EXPECT_FALSE(speaker_.RestTime());
  // Only the time handed over lies 100 ms on; the test itself does not wait. The rest time has to
  // lie after that moment, not merely after the call.
  const RealClock::time_point off = on + 100ms;
  speaker_.ToneOff(off);
  ASSERT_TRUE(speaker_.RestTime());
  EXPECT_GT(*speaker_.RestTime(), off);
}

// Rest has to leave a sounding device alone: the report for 540 Hz must still come after it, or
// Played gives up after 30 s.
TEST_F(SpeakerRest, NeverRestsWhileATuneSounds) {
  speaker_.ToneOn(540);
  speaker_.Rest();
  EXPECT_TRUE(Played(540));
}

TEST_F(SpeakerRest, AWokenDevicePlaysAgain) {
  speaker_.Rest();
  EXPECT_FALSE(speaker_.RestTime());  // it rests already
  speaker_.Wake();
  ASSERT_TRUE(speaker_.RestTime());
  speaker_.ToneOn(660);
  EXPECT_TRUE(Played(660));
}

// No Wake stands between the two calls: ToneOn alone has to bring the device back.
TEST_F(SpeakerRest, AToneWakesARestingDevice) {
  speaker_.Rest();
  speaker_.ToneOn(780);
  EXPECT_TRUE(Played(780));
}

// A null pointer stands for a variable that is not set.
struct DriverOrderCase {
  const char* kipinakisaAudio;
  const char* sdlAudioDriver;
  bool pulseServedByPipeWire;
  std::vector<std::string> order;
};

TEST(AudioDriverOrder, TheProgramsSettingThenSdlsThenAServerBeforeTheCard) {
  // The program's own list beats SDL's, SDL's beats the default order, and pw is put in front of
  // the default order only. Empty entries fall out: ",pulse,,dummy," gives pulse and dummy.
  const DriverOrderCase cases[] = {
      {nullptr, nullptr, false, {"pulse", "pipewire", "alsa"}},
      {"", "", false, {"pulse", "pipewire", "alsa"}},
      {nullptr, nullptr, true, {"pw", "pulse", "pipewire", "alsa"}},
      {nullptr, "disk", false, {"disk"}},
      {nullptr, "disk", true, {"disk"}},
      {"alsa,pulse", "disk", false, {"alsa", "pulse"}},
      {"pulse", nullptr, true, {"pulse"}},
      {"", "pipewire,alsa", false, {"pipewire", "alsa"}},
      {",pulse,,dummy,", nullptr, false, {"pulse", "dummy"}},
  };
  for (const DriverOrderCase& each : cases) {
    EXPECT_EQ(
        AudioDriverOrder(each.kipinakisaAudio, each.sdlAudioDriver, each.pulseServedByPipeWire),
        each.order)
        << (each.kipinakisaAudio != nullptr ? each.kipinakisaAudio : "(unset)") << " / "
        << (each.sdlAudioDriver != nullptr ? each.sdlAudioDriver : "(unset)") << " / "
        << (each.pulseServedByPipeWire ? "PipeWire's" : "another") << " PulseAudio server";
  }
}

}  // namespace
}  // namespace kk
