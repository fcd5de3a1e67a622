// obj_refusal_text.h - why the demo's model loader refused a file, in words:
// which limit was passed, on which line, and what to change. `obj`, `model`
// and `assets check` all say it this way; the loader fills obj_refusal
// (obj/obj_loader.h) and prints only its own console lines.
#pragma once

#include <string>

#include "command.h"
#include "obj/obj_loader.h"

namespace tool {

// The reason, or "" when the record names none.
inline std::string obj_refusal_text(const ObjRefusal& r) {
  const std::string line = "line " + std::to_string(r.line);
  // Triangles and indices as the file counts them, from 1.
  const std::string triangle = "triangle " + std::to_string(r.face + 1);
  auto index = [&](const char* what) {
    return r.found < 0 ? std::string("a ") + what + " before the first"
                       : std::string(what) + " " + std::to_string(r.found + 1);
  };
  switch (r.kind) {
    case OBJ_REFUSED_EMPTY: return "the file is empty";
    case OBJ_REFUSED_NO_LINE_END:
      return "the file holds no line end, and the parser reads only lines that end with one (end the last line "
             "with a line feed)";
    case OBJ_REFUSED_LINES:
      return plural(r.found, "line", "lines") + "; the demo reads at most " + std::to_string(r.most) + " (" + line +
             " is the first past it): export without texture coordinates, comments or smoothing groups, or "
             "decimate the model";
    case OBJ_REFUSED_LINE_LENGTH:
      return line + " holds " + plural(r.found, "character", "characters") + "; the demo reads lines of at most " +
             std::to_string(r.most) + ": shorten it";
    case OBJ_REFUSED_FACE_CORNERS:
      return line + " holds a face of " + plural(r.found, "corner", "corners") + "; the demo triangulates faces of " +
             "at most " + std::to_string(r.most) + " corners: triangulate the model before export";
    case OBJ_REFUSED_MEMORY: return "conventional memory ran out while the model was read";
    case OBJ_REFUSED_TRIANGLES:
      return plural(r.found, "triangle", "triangles") + "; the demo draws at most " + std::to_string(r.most) +
             ": decimate the model to " + std::to_string(r.most) + " triangles or fewer";
    case OBJ_REFUSED_POSITION_INDEX:
      return triangle + " uses " + index("position") + ", but the file has " +
             plural(r.most, "position", "positions") + " (v lines)";
    case OBJ_REFUSED_NORMAL_INDEX:
      return triangle + " uses " + index("normal") + ", but the file has " +
             plural(r.most, "normal", "normals") + " (vn lines)";
    default: return "";
  }
}

}  // namespace tool
