// show_moment.h - a moment of the show as the command line names it.
//
//   95.5       seconds of show time since the clock start
//   scene6+10  10 seconds after scene 6's set-up has run (first time)
//   prompt     while the program waits at its key prompt (screenshots only)
#pragma once

#include <optional>
#include <string>

namespace host {

struct ShowMoment {
  enum class Kind { kShowTime, kSceneOffset, kPrompt };
  Kind kind = Kind::kShowTime;
  double seconds = 0;  // show time, or the offset after the scene's set-up
  int scene = 0;

  // nullopt when `text` names no moment; `allow_prompt` admits "prompt".
  static std::optional<ShowMoment> parse(const std::string& text, bool allow_prompt);
  std::string to_string() const;
};

}  // namespace host
