// model_command.cpp - `moonvale-tool model FILE.obj [--json]`: the demo's
// model_load run on a file, and the triangle buffer it leaves.
//
// The loader runs on a virtual PC whose drive is the file's folder, opening
// the file by its base name as the demo opens vazuzor.obj. The tool prints
// the loader's own console lines, then its result, the counts, the bounding
// box and every triangle of model_tris (position, normal and colour of each
// corner). When the loader does not convert the model, a 'refused:' line
// says which limit the file passed, on which line, and what to change.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "obj/model.h"
#include "obj_json.h"
#include "obj_refusal_text.h"

namespace tool {

namespace {

extern const Command kModelCommand;

int fail(const std::string& message) {
  std::fprintf(stderr, "moonvale-tool model: %s\n", message.c_str());
  return 1;
}

using objout::json_number;
using objout::json_string;
using objout::number;

// What the loader left, copied out of the machine's memory.
struct Loaded {
  int result = 0;
  std::string refused;  // why the model was not converted, when it was not
  int32_t tri_count = 0;
  float bmin[3] = {};
  float bmax[3] = {};
  uint32_t file_size = 0;
  uint16_t data_len2 = 0;
  std::vector<ModelVertex> vertices;  // three per triangle
};

std::string json_floats(const float* v, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += (k ? "," : "") + json_number(v[k]);
  return out;
}

std::string text_floats(const float* v, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += (k ? " " : "") + number(v[k]);
  return out;
}

std::string format_json(const std::string& console, const Loaded& m) {
  std::string o = "{\n";
  o += "  \"console\": " + json_string(console) + ",\n";
  o += "  \"result\": " + std::to_string(m.result) + ",\n";
  o += "  \"refused\": " + (m.refused.empty() ? std::string("null") : json_string(m.refused)) + ",\n";
  o += "  \"model_tri_count\": " + std::to_string(m.tri_count) + ",\n";
  o += "  \"bmin\": [" + json_floats(m.bmin, 3) + "],\n";
  o += "  \"bmax\": [" + json_floats(m.bmax, 3) + "],\n";
  o += "  \"file_size\": " + std::to_string(m.file_size) + ",\n";
  o += "  \"data_len2\": " + std::to_string(m.data_len2) + ",\n";
  o += "  \"tris\": [";
  for (size_t t = 0; t * 3 < m.vertices.size(); ++t) {
    o += std::string(t ? "," : "") + "\n    [";
    for (size_t j = 0; j < 3; ++j) {
      const ModelVertex& v = m.vertices[3 * t + j];
      o += std::string(j ? ", " : "") + "[" + json_floats(v.position, 3) + "," + json_floats(v.normal, 3) + "," +
           json_floats(v.colour, 3) + "]";
    }
    o += "]";
  }
  o += m.vertices.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return o;
}

std::string format_text(const std::string& console, const Loaded& m) {
  std::string o = console;
  o += "result: " + std::to_string(m.result) + "\n";
  if (!m.refused.empty()) o += "refused: " + m.refused + "\n";
  o += "model_tri_count: " + std::to_string(m.tri_count) + "\n";
  o += "file_size: " + std::to_string(m.file_size) + "\n";
  o += "data_len2: " + std::to_string(m.data_len2) + "\n";
  o += "bmin: " + text_floats(m.bmin, 3) + "\n";
  o += "bmax: " + text_floats(m.bmax, 3) + "\n";
  o += "tris: (per corner: position, normal, colour)\n";
  for (size_t t = 0; t * 3 < m.vertices.size(); ++t) {
    for (size_t j = 0; j < 3; ++j) {
      const ModelVertex& v = m.vertices[3 * t + j];
      o += (j == 0 ? "  [" + std::to_string(t) + "] " : std::string(5 + std::to_string(t).size(), ' ')) + "v" +
           std::to_string(j) + " position " + text_floats(v.position, 3) + "  normal " + text_floats(v.normal, 3) +
           "  colour " + text_floats(v.colour, 3) + "\n";
    }
  }
  return o;
}

int run_model(const std::vector<std::string>& args) {
  bool json = false;
  std::string file;
  if (const int status = objout::parse_file_args(kModelCommand, args, &json, &file); status >= 0) return status;

  UserFile where;
  std::string error;
  if (!find_user_file(file, &where, &error)) return fail(error);

  // The loader's globals start as at program start.
  model_tris = nullptr;
  model_tri_count = 0;
  file_size = 0;
  data_len2 = 0;

  Loaded m;
  objout::ConsoleHost host;
  const pc::RunResult run = objout::run_on_drive(where.folder, &host, [&]() -> int {
    m.result = model_load(m.bmin, m.bmax, where.base.c_str());
    if (m.result != 1) m.refused = obj_refusal_text(obj_refusal);
    m.tri_count = model_tri_count;
    m.file_size = file_size;
    m.data_len2 = data_len2;
    if (model_tris != nullptr && model_tri_count > 0) {
      m.vertices.assign(model_tris, model_tris + 3 * static_cast<size_t>(model_tri_count));
    }
    return 0;
  });
  if (run.exited) {
    std::fwrite(host.console.data(), 1, host.console.size(), stderr);
    if (file_size >= MODEL_FILE_LIMIT) {
      return fail("cannot load " + file + ": " + std::to_string(file_size) +
                  " characters; the loader holds at most 65534 (one 64 KB block)");
    }
    return fail("cannot load " + file + " (the loader ended the program with status " +
                std::to_string(run.exit_status) + ")");
  }
  const std::string out = json ? format_json(host.console, m) : format_text(host.console, m);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

const Command kModelCommand{
    "model", "the demo's model conversion: console lines and triangles",
    "usage: moonvale-tool model FILE.obj [--json]\n"
    "\n"
    "Runs the demo's model_load on FILE.obj (text mode, on a virtual drive\n"
    "rooted at the file's folder, so its mtllib name is looked up there) and\n"
    "prints the loader's console lines, its result (1 converted, 0 not), the\n"
    "counts, the bounding box and every triangle of the buffer it leaves,\n"
    "with position, normal and colour of each corner. When the model is not\n"
    "converted, a 'refused:' line after the result says which limit the file\n"
    "passed, on which line, and what to change.\n"
    "\n"
    "  --json   one JSON object: console, result, refused (the reason, or\n"
    "           null), model_tri_count, bmin,\n"
    "           bmax, file_size, data_len2, tris (each a list of three\n"
    "           [x,y,z,nx,ny,nz,r,g,b]); floats read back to the same\n"
    "           32-bit value, NaN/Inf are null\n"
    "\n"
    "Exit status: 0 when the loader returned (whatever its result), 1 when\n"
    "the file cannot be loaded (the loader's lines then go to stderr), 2 for\n"
    "a usage error.\n",
    run_model};

MOONVALE_TOOL_COMMAND(kModelCommand);

}  // namespace

}  // namespace tool
