// page_bridge.h - the web host's PageLink in the browser: each call goes to
// the page's glue (Module.page, page/player.js) through emscripten.
#pragma once

#include <vector>

#include "host/web/page_link.h"

namespace host::web {

class PageBridge : public PageLink {
 public:
  double now_ms() override;
  void sleep_ms(double ms) override;
  double queued_samples() override;
  void resync() override;
  void console(std::string_view bytes) override;
  void audio(const int16_t* samples, size_t n) override;
  void frame(const pc::Image& picture, const FrameInfo& info, bool changed) override;
  void captured(int id, const pc::Image& picture, const FrameInfo& info) override;
  void state(PlayState state) override;
  void timer_divisor(int divisor) override;
  void scene_start(int scene, double show_seconds) override;
  // The program has ended with `status` (the page says so and offers to
  // play again).
  void ended(int status);

 private:
  // RGB to the canvas's RGBA, reused from picture to picture.
  const uint8_t* rgba(const pc::Image& picture);

  std::vector<uint8_t> rgba_;
};

}  // namespace host::web
