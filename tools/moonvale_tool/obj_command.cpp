// obj_command.cpp - `moonvale-tool obj FILE.obj [--json]`: what the demo's
// OBJ parser makes of a file.
//
// The file is read as the demo reads it (text mode on the virtual drive
// rooted at the file's folder) and handed to obj_parse with the triangulate
// flag; the tool prints the result code, the five counts, every position,
// normal and texture coordinate, every face with its resolved corners, the
// shapes with their face-line ranges, and every field of every material.
// Lines the parser prints (a material library that fails) are shown as its
// console output. A text the parser refuses gets a line that says which
// limit it passed, on which line, and what to change.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "obj/obj_loader.h"
#include "obj_json.h"
#include "obj_refusal_text.h"
#include "pc/dos.h"

namespace tool {

namespace {

// Turns one OBJ file into a printed report of what the parser made of it. run_obj checks the
// arguments, finds the file, then does the reading, parsing and formatting inside one callback
// that runs on the emulated machine. The callback hands its outcome back through captured locals,
// and run_obj chooses between an error message and printing only after the machine has stopped.
// The two formatters take the same arguments and share material_fields, so the JSON and text forms
// list the same material fields in the same order.
extern const Command kObjCommand;

// Returns the exit status as well as printing, so a caller can write return fail(...). The message
// goes to stderr, which keeps stdout free for the report.
int fail(const std::string& message) {
  std::fprintf(stderr, "moonvale-tool obj: %s\n", message.c_str());
  return 1;
}

// Used by the text form only; the JSON form gives the bare number. A code not listed here prints
// as "?".
const char* result_name(int result) {
  switch (result) {
    case OBJ_OK: return "OBJ_OK";
    case OBJ_ERR_EMPTY: return "OBJ_ERR_EMPTY";
    case OBJ_ERR_PARAM: return "OBJ_ERR_PARAM";
    case OBJ_ERR_FILE: return "OBJ_ERR_FILE";
    case OBJ_ERR_LIMIT: return "OBJ_ERR_LIMIT";
    case OBJ_ERR_MEMORY: return "OBJ_ERR_MEMORY";
    default: return "?";
  }
}

using objout::json_number;
using objout::json_string;
using objout::json_string_or_null;
using objout::number;
using objout::text_string;

// The separator goes before each element but the first, so n of 0 gives "[]". A NaN or infinite
// element becomes null, which keeps the array valid JSON and its length unchanged.
std::string json_floats(const float* v, int n) {
  std::string out = "[";
  for (int k = 0; k < n; ++k) out += (k ? "," : "") + json_number(v[k]);
  return out + "]";
}

// Unlike json_floats, this shows a NaN or infinity as printf spells it.
std::string text_floats(const float* v, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += (k ? " " : "") + number(v[k]);
  return out;
}

// Every field of a material, in record order: key, value as JSON, value as
// text.
struct Field {
  // Not owned: it must point at text that outlives the record, as the string literals in
  // material_fields do.
  const char* key;
  std::string json;
  std::string text;
};

// Builds both renderings of each field, and each formatter takes the one it needs. A field added
// here therefore appears in both outputs, at the same place in the order.
std::vector<Field> material_fields(const ObjMaterial& m) {
  std::vector<Field> f;
  auto colour = [&](const char* key, const float* v) { f.push_back({key, json_floats(v, 3), text_floats(v, 3)}); };
  auto scalar = [&](const char* key, float v) { f.push_back({key, json_number(v), number(v)}); };
  // A name the material lacks is a null pointer, shown as null in JSON and (null) in text, so it
  // stays distinct from an empty string.
  auto name = [&](const char* key, const char* s) { f.push_back({key, json_string_or_null(s), text_string(s)}); };
  name("name", m.name);
  colour("ambient", m.ambient);
  colour("diffuse", m.diffuse);
  colour("specular", m.specular);
  colour("transmission", m.transmission);
  colour("emissive", m.emissive);
  scalar("specular_exponent", m.specular_exponent);
  scalar("optical_density", m.optical_density);
  scalar("dissolve", m.dissolve);
  f.push_back({"illum", std::to_string(m.illum), std::to_string(m.illum)});
  name("ambient_map", m.ambient_map);
  name("diffuse_map", m.diffuse_map);
  name("specular_map", m.specular_map);
  name("specular_exponent_map", m.specular_exponent_map);
  name("bump_map", m.bump_map);
  name("displacement_map", m.displacement_map);
  name("alpha_map", m.alpha_map);
  return f;
}

// Commas without spaces suit both forms: v 4, vt 2, vn 0 gives "4,2,0", which the text form prints
// as it is and the JSON form wraps in brackets.
std::string ref_triple(const VertexRef& r) {
  return std::to_string(r.v) + "," + std::to_string(r.vt) + "," + std::to_string(r.vn);
}

// Assembles the object by hand, so the commas depend on the order of the pieces. face_refs is one
// flat list over all faces, and a reader splits it with face_num_verts: counts of 3 and 3 mean
// that triples 0 to 2 belong to face 0 and triples 3 to 5 to face 1.
std::string format_json(int result, const std::string& refused, const std::string& console, const ObjAttrib& a,
                        const ObjShape* shapes, uint16_t num_shapes, const ObjMaterial* materials,
                        int16_t num_materials) {
  std::string o = "{\n";
  o += "  \"result\": " + std::to_string(result) + ",\n";
  o += "  \"refused\": " + (refused.empty() ? std::string("null") : json_string(refused)) + ",\n";
  o += "  \"console\": " + json_string(console) + ",\n";
  o += "  \"attrib\": {\n";
  o += "    \"num_positions\": " + std::to_string(a.num_positions) + ",\n";
  o += "    \"num_normals\": " + std::to_string(a.num_normals) + ",\n";
  o += "    \"num_texture_coords\": " + std::to_string(a.num_texture_coords) + ",\n";
  o += "    \"num_face_refs\": " + std::to_string(a.num_face_refs) + ",\n";
  o += "    \"num_face_num_verts\": " + std::to_string(a.num_face_num_verts) + ",\n";
  // count is in tuples, not floats: with width 3, tuple 2 starts at v + 6. Each call ends with a
  // comma, so another key has to follow the last one.
  auto tuples = [&](const char* key, const float* v, uint16_t count, int width) {
    o += std::string("    \"") + key + "\": [";
    for (uint32_t i = 0; i < count; ++i) o += (i ? ", " : "") + json_floats(v + width * i, width);
    o += "],\n";
  };
  tuples("positions", a.positions, a.num_positions, 3);
  tuples("normals", a.normals, a.num_normals, 3);
  tuples("texture_coords", a.texture_coords, a.num_texture_coords, 2);
  o += "    \"face_refs\": [";
  for (uint32_t i = 0; i < a.num_face_refs; ++i) o += (i ? ", " : "") + ("[" + ref_triple(a.face_refs[i]) + "]");
  o += "],\n    \"face_num_verts\": [";
  for (uint32_t i = 0; i < a.num_face_num_verts; ++i) o += (i ? ", " : "") + std::to_string(a.face_num_verts[i]);
  o += "],\n    \"face_materials\": [";
  // Materials are kept one to a face, so this loop runs over the face count and not over the
  // corner count.
  for (uint32_t i = 0; i < a.num_face_num_verts; ++i) o += (i ? ", " : "") + std::to_string(a.face_materials[i]);
  o += "]\n  },\n  \"shapes\": [";
  for (uint32_t i = 0; i < num_shapes; ++i) {
    // The std::string wrapper is needed because two plain character pointers cannot be joined with
    // +.
    o += std::string(i ? "," : "") + "\n    {\"name\": " + json_string_or_null(shapes[i].name) +
         ", \"start\": " + std::to_string(shapes[i].start) + ", \"count\": " + std::to_string(shapes[i].count) + "}";
  }
  // An empty list closes on its opening line as "[]"; otherwise the bracket gets a line of its own
  // after the last entry.
  o += num_shapes ? "\n  ],\n" : "],\n";
  o += "  \"materials\": [";
  for (int i = 0; i < num_materials; ++i) {
    o += std::string(i ? "," : "") + "\n    {";
    const std::vector<Field> fields = material_fields(materials[i]);
    for (size_t k = 0; k < fields.size(); ++k) {
      o += std::string(k ? ", " : "") + "\"" + fields[k].key + "\": " + fields[k].json;
    }
    o += "}";
  }
  // The count is signed, so the test is for more than zero; a negative count skips the loop above
  // and also closes as "[]".
  o += num_materials > 0 ? "\n  ]\n}\n" : "]\n}\n";
  return o;
}

// Starts with the parser's own console lines, unlabelled, and follows with the same data as the
// JSON form. Here the corners are grouped under their faces instead of being left as a flat list.
std::string format_text(int result, const std::string& refused, const std::string& console, const ObjAttrib& a,
                        const ObjShape* shapes, uint16_t num_shapes, const ObjMaterial* materials,
                        int16_t num_materials) {
  std::string o = console;
  o += "result: " + std::to_string(result) + " (" + result_name(result) + ")\n";
  if (!refused.empty()) o += "refused: " + refused + "\n";
  o += "positions: " + std::to_string(a.num_positions) + "\n";
  for (uint32_t i = 0; i < a.num_positions; ++i) {
    o += "  [" + std::to_string(i) + "] " + text_floats(a.positions + 3 * i, 3) + "\n";
  }
  o += "normals: " + std::to_string(a.num_normals) + "\n";
  for (uint32_t i = 0; i < a.num_normals; ++i) {
    o += "  [" + std::to_string(i) + "] " + text_floats(a.normals + 3 * i, 3) + "\n";
  }
  o += "texture_coords: " + std::to_string(a.num_texture_coords) + "\n";
  for (uint32_t i = 0; i < a.num_texture_coords; ++i) {
    o += "  [" + std::to_string(i) + "] " + text_floats(a.texture_coords + 2 * i, 2) + "\n";
  }
  o += "faces: " + std::to_string(a.num_face_num_verts) + " (face_refs: " + std::to_string(a.num_face_refs) +
       "; corners as v,vt,vn, 0-based)\n";
  // Runs on across faces and is not reset: after a first face of 3 corners, the second face starts
  // at face_refs[3].
  uint32_t corner = 0;
  for (uint32_t i = 0; i < a.num_face_num_verts; ++i) {
    o += "  [" + std::to_string(i) + "] material " + std::to_string(a.face_materials[i]) + ":";
    const int16_t n = a.face_num_verts[i];
    // The second test keeps the read inside face_refs if the face counts add up to more than the
    // refs present; such a face prints with fewer corners.
    for (int16_t j = 0; j < n && corner < a.num_face_refs; ++j, ++corner) o += " " + ref_triple(a.face_refs[corner]);
    o += "\n";
  }
  o += "shapes: " + std::to_string(num_shapes) + " (start and count in face lines)\n";
  for (uint32_t i = 0; i < num_shapes; ++i) {
    o += "  [" + std::to_string(i) + "] " + text_string(shapes[i].name) + " start " +
         std::to_string(shapes[i].start) + " count " + std::to_string(shapes[i].count) + "\n";
  }
  o += "materials: " + std::to_string(num_materials) + "\n";
  for (int i = 0; i < num_materials; ++i) {
    o += "  [" + std::to_string(i) + "]\n";
    // The range-for keeps the returned temporary vector alive for the whole loop, so the reference
    // into it stays valid.
    for (const Field& f : material_fields(materials[i])) o += std::string("    ") + f.key + ": " + f.text + "\n";
  }
  return o;
}

int run_obj(const std::vector<std::string>& args) {
  bool json = false;
  std::string file;
  // parse_file_args gives -1 to go on; zero or above is an exit status to return as it stands.
  if (const int status = objout::parse_file_args(kObjCommand, args, &json, &file); status >= 0) return status;

  UserFile where;
  std::string error;
  if (!find_user_file(file, &where, &error)) return fail(error);

  objout::ConsoleHost host;
  std::string output;
  // size, opened and output carry the result out of the callback, whose own return value is not
  // looked at here. Not opened means the drive could not read the file, opened with empty output
  // means the size was refused, and anything else is a finished report.
  long size = -1;
  bool opened = false;
  objout::run_on_drive(where.folder, &host, [&]() -> int {
    // Read as the demo reads it: text mode, the whole file in one block
    // whose size is a 16-bit quantity.
    DosFile* file = dos_fopen(where.base.c_str(), "r");
    if (file == nullptr) return 1;
    opened = true;
    dos_fseek(file, 0, DOS_SEEK_END);
    size = dos_ftell(file);
    dos_fseek(file, 0, DOS_SEEK_SET);
    // The upper bound leaves room for the terminator: 65534 characters and a zero byte make 65535,
    // the largest 16-bit value. Sizes from 65535 up leave before any parsing.
    if (size < 0 || size >= 65535) {
      dos_fclose(file);
      return 1;
    }
    // Zero-filled and one longer than the file, so the text stays terminated even when the read
    // delivers fewer characters than size.
    std::vector<char> text(static_cast<size_t>(size) + 1, '\0');
    // Text mode can deliver less than the seek measured, since a CR LF pair is read as one line
    // feed. The parser must be given got, not size.
    const size_t got = dos_fread(text.data(), 1, static_cast<size_t>(size), file);
    dos_fclose(file);

    ObjAttrib attrib;
    // The formatters and the release calls below run even after a refusal, so the attributes,
    // pointers and counts all need defined values before the parse.
    obj_attrib_clear(&attrib);
    ObjShape* shapes = nullptr;
    uint16_t num_shapes = 0;
    ObjMaterial* materials = nullptr;
    int16_t num_materials = 0;
    const int16_t result = obj_parse(&attrib, &shapes, &num_shapes, &materials, &num_materials, text.data(),
                                     static_cast<uint16_t>(got), OBJ_PARSE_TRIANGULATE);
    // obj_refusal is a global record that belongs to the latest refusal, so it is consulted only
    // when this parse did not succeed.
    const std::string refused = result == OBJ_OK ? "" : obj_refusal_text(obj_refusal);
    // Must come after obj_parse, when host.console holds the parser's lines, and before the
    // releases, because the formatters read the parsed arrays. The string built here is
    // independent of them.
    output = json ? format_json(result, refused, host.console, attrib, shapes, num_shapes, materials, num_materials)
                  : format_text(result, refused, host.console, attrib, shapes, num_shapes, materials, num_materials);
    obj_attrib_release(&attrib);
    obj_shapes_release(shapes, num_shapes);
    obj_materials_release(materials, num_materials);
    return 0;
  });
  if (!opened) return fail("cannot read " + file);  // found, but the drive could not read it
  // Both formatters return some text for any input, so an empty string can only mean that the size
  // check ended the callback early.
  if (output.empty()) {
    return fail("cannot read " + file + ": " + std::to_string(size) +
                " characters; the loader holds at most 65534 (one 64 KB block)");
  }
  // Written by length, so percent signs or zero bytes in the console text pass through unchanged.
  std::fwrite(output.data(), 1, output.size(), stdout);
  return 0;
}

// Defined last because it refers to run_obj, which itself needs the command for usage errors; the
// extern declaration at the top breaks that circle.
const Command kObjCommand{
    "obj", "what the demo's OBJ parser makes of a model file",
    "usage: moonvale-tool obj FILE.obj [--json]\n"
    "\n"
    "Reads FILE.obj as the demo does (text mode, on a virtual drive rooted at\n"
    "the file's folder, so its mtllib name is looked up there) and prints what\n"
    "the triangulating parser returns: the result code, the counts, every\n"
    "position, normal and texture coordinate, the faces with their resolved\n"
    "0-based corners (v,vt,vn), the shapes (start and count in face lines) and\n"
    "every field of every material. Lines the parser prints come first. When\n"
    "the parser refuses the text, a 'refused:' line after the result says\n"
    "which limit it passed, on which line, and what to change.\n"
    "\n"
    "  --json   one JSON object: result, refused (the reason, or null),\n"
    "           console, attrib, shapes, materials;\n"
    "           floats read back to the same 32-bit value, NaN/Inf are null\n"
    "\n"
    "Exit status: 0 when the file was read (whatever the parse result),\n"
    "1 when it cannot be read, 2 for a usage error.\n",
    run_obj};

MOONVALE_TOOL_COMMAND(kObjCommand);

}  // namespace

}  // namespace tool
