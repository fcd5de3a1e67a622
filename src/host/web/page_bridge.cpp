/*
 * Carries the machine's pictures, sound, text and state across to the JavaScript page, and the
 * page's clock and sound queue back. Each PageBridge method converts its arguments to plain
 * numbers and pointers and calls one of the glue functions above the class code. Pointers are
 * offsets into the module's memory, so the glue either copies the bytes or hands the page a view
 * that must be used during the call.
 */
#include "host/web/page_bridge.h"

#include <emscripten.h>

#include <cstddef>

// The glue's side of each call (page/player.js keeps Module.page).
EM_JS(double, mv_now_ms, (), { return performance.now(); });
// One turn of the page, without the clamping of nested timers.
EM_ASYNC_JS(void, mv_turn, (), {
  await new Promise(resolve => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  });
});
EM_JS(double, mv_queued_samples, (), { return Module.page.queuedSamples(); });
EM_JS(void, mv_resync, (), { Module.page.resync(); });
// slice() copies the bytes, so the page may keep them after the call returns.
EM_JS(void, mv_console, (const char* bytes, size_t n), { Module.page.console(HEAPU8.slice(bytes, bytes + n)); });
// HEAP16 is indexed in 16-bit elements, hence the halved address: byte 4096 is element 2048.
EM_JS(void, mv_audio, (const int16_t* samples, size_t n), {
  Module.page.audio(HEAP16.slice(samples >> 1, (samples >> 1) + n));
});
// subarray() is a view, not a copy: the next changed frame overwrites the same buffer, so the page
// must draw or copy it before returning. An unchanged frame passes null but still brings its size
// and times.
EM_JS(void, mv_frame, (const uint8_t* rgba, int width, int height, int changed, double frame, double seconds, int scene), {
  Module.page.frame(changed ? HEAPU8.subarray(rgba, rgba + width * height * 4) : null, width, height,
                    {frame: frame, seconds: seconds, scene: scene});
});
EM_JS(void, mv_captured, (int id, const uint8_t* rgb, int width, int height, double frame, double seconds, int scene), {
  Module.page.captured(id, HEAPU8.slice(rgb, rgb + width * height * 3), width, height,
                       {frame: frame, seconds: seconds, scene: scene});
});
// The state's number indexes this list, so its order must match the values of PlayState.
EM_JS(void, mv_state, (int state), { Module.page.state(["starting", "prompt", "playing", "seeking"][state]); });
EM_JS(void, mv_timer_divisor, (int divisor), { Module.page.timerDivisor(divisor); });
EM_JS(void, mv_scene_start, (int scene, double seconds), { Module.page.sceneStart(scene, seconds); });
EM_JS(void, mv_ended, (int status), { Module.page.ended(status); });

namespace host::web {

double PageBridge::now_ms() { return mv_now_ms(); }

void PageBridge::sleep_ms(double ms) {
  // The cast drops fractions, so 2.9 sleeps 2 ms; less than 1 ms would become 0 and takes one turn
  // of the page instead. Both ways suspend the program and let the page's own events run.
  if (ms >= 1) {
    emscripten_sleep(static_cast<unsigned>(ms));
  } else {
    mv_turn();
  }
}

double PageBridge::queued_samples() { return mv_queued_samples(); }
void PageBridge::resync() { mv_resync(); }
void PageBridge::console(std::string_view bytes) { mv_console(bytes.data(), bytes.size()); }
void PageBridge::audio(const int16_t* samples, size_t n) { mv_audio(samples, n); }

// Widens three bytes a pixel to four with full opacity: 320 by 200 gives 64000 pixels, 192000
// bytes in and 256000 out. The result lives in rgba_ and holds only until the next call.
const uint8_t* PageBridge::rgba(const pc::Image& picture) {
  const size_t pixels = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  rgba_.resize(pixels * 4);
  const uint8_t* in = picture.rgb.data();
  uint8_t* out = rgba_.data();
  for (size_t i = 0; i < pixels; ++i, in += 3, out += 4) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    out[3] = 255;
  }
  return rgba_.data();
}

void PageBridge::frame(const pc::Image& picture, const FrameInfo& info, bool changed) {
  // The conversion is skipped for an unchanged picture. The frame index crosses as a double, exact
  // for whole numbers up to 2^53.
  mv_frame(changed ? rgba(picture) : nullptr, picture.width, picture.height, changed ? 1 : 0,
           static_cast<double>(info.frame_index), info.show_seconds, info.scene);
}

void PageBridge::captured(int id, const pc::Image& picture, const FrameInfo& info) {
  mv_captured(id, picture.rgb.data(), picture.width, picture.height, static_cast<double>(info.frame_index),
              info.show_seconds, info.scene);
}

void PageBridge::state(PlayState state) { mv_state(static_cast<int>(state)); }
void PageBridge::timer_divisor(int divisor) { mv_timer_divisor(divisor); }
void PageBridge::scene_start(int scene, double show_seconds) { mv_scene_start(scene, show_seconds); }
void PageBridge::ended(int status) { mv_ended(status); }

}  // namespace host::web
