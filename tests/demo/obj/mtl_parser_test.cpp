// The material library parser: defaults, keywords, ownership, limits.
//
// Each library is written into a scratch folder that is the virtual drive's
// root, and read with mtl_load as the OBJ parser reads it.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "obj/obj_loader.h"
#include "support/temp_dir.h"
#include "support/test_machine.h"

namespace {

// The folder must outlive the machine, so callers declare the TempDir before the TestMachine.
pc::MachineConfig drive_at(const test::TempDir& dir) {
  pc::MachineConfig config;
  config.data_dir = dir.path().string();
  return config;
}

// Shows a line end as the two characters \n, because map names keep theirs and the expected
// strings have to show it. s must not be null; describe() tests for that first.
std::string quoted(const char* s) {
  std::string out = "'";
  for (const char* p = s; *p; ++p) out += *p == '\n' ? std::string("\\n") : std::string(1, *p);
  return out + "'";
}

// %g keeps six significant digits, so the float nearest to 0.1 prints as 0.1 and 96 prints without
// decimals.
std::string num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

// A material as its name followed by every field that differs from the
// defaults, in record order: "a Kd=1,0,0 d=0.75 map_Kd='x\n'".
std::string describe(const ObjMaterial& m) {
  std::string out = m.name == nullptr ? "(null)" : m.name;
  // Colours start at zero, so one is shown as soon as any channel differs. A colour set to 0 0 0
  // looks the same as one never set.
  auto colour = [&](const char* key, const float* v) {
    if (v[0] != 0 || v[1] != 0 || v[2] != 0) out += std::string(" ") + key + "=" + num(v[0]) + "," + num(v[1]) + "," + num(v[2]);
  };
  // An exact comparison is enough, as a field the library does not set still holds the very value
  // of its default.
  auto scalar = [&](const char* key, float v, float def) {
    if (v != def) out += std::string(" ") + key + "=" + num(v);
  };
  auto map = [&](const char* key, const char* s) {
    if (s != nullptr) out += std::string(" ") + key + "=" + quoted(s);
  };
  colour("Ka", m.ambient);
  colour("Kd", m.diffuse);
  colour("Ks", m.specular);
  colour("Kt", m.transmission);
  colour("Ke", m.emissive);
  scalar("Ns", m.specular_exponent, 1.0f);
  scalar("Ni", m.optical_density, 1.0f);
  scalar("d", m.dissolve, 1.0f);
  if (m.illum != 0) out += " illum=" + std::to_string(m.illum);
  map("map_Ka", m.ambient_map);
  map("map_Kd", m.diffuse_map);
  map("map_Ks", m.specular_map);
  map("map_Ns", m.specular_exponent_map);
  // bump and disp come before map_d here whatever their order in the library, and the expected
  // strings follow this order.
  map("bump", m.bump_map);
  map("disp", m.displacement_map);
  map("map_d", m.alpha_map);
  return out;
}

// Holds descriptions and not records, because the strings of a record are gone after the release.
// array_null is noted before the release for the same reason.
struct Loaded {
  int16_t result = 99;
  std::vector<std::string> materials;
  bool array_null = false;
};

// Loads `library` (written as lib.mtl) and releases it again; the arena must
// be back where it was.
Loaded load(const std::string& library) {
  test::TempDir dir;
  dir.write("lib.mtl", library);
  test::TestMachine tm(drive_at(dir));
  const uint32_t free_before = tm.machine.memory().total_free();
  Loaded out;
  ObjMaterial dummy;
  // The pointer and the count start with wrong values, so a call that leaves them untouched shows
  // up in array_null.
  ObjMaterial* materials = &dummy;  // must be overwritten
  int16_t count = -7;
  out.result = mtl_load(&materials, &count, "lib.mtl");
  out.array_null = materials == nullptr;
  // Each record is turned into text while its name and map strings are still allocated.
  for (int16_t i = 0; i < count; ++i) out.materials.push_back(describe(materials[i]));
  // Also runs after a failed load, where the test expects a null array and a count of 0.
  obj_materials_release(materials, count);
  // This check makes each case a test of ownership too: a replaced map name, or one set before the
  // first newmtl, must have been freed.
  EXPECT_EQ(tm.machine.memory().total_free(), free_before) << "memory left allocated";
  return out;
}

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) out += (i ? " | " : "") + v[i];
  return out;
}

TEST(MtlParser, Libraries) {
  struct Case {
    const char* what;
    std::string library;
    std::string materials;  // joined descriptions
  };
  // Tr is stored as 1 minus its value, so Tr 0.25 gives d=0.75, and the later of d and Tr wins.
  // One blank after a map keyword is dropped; further blanks and the line end belong to the name.
  // "Ns x" reads as 0, which differs from the default of 1 and is therefore shown. The NUL case
  // passes its length, 23, since a plain literal would stop at the NUL.
  const Case cases[] = {
      {"defaults", "newmtl a\n", "a"},
      {"every keyword",
       "newmtl m\nKa 0.1 0.2 0.3\nKd 1 2 3\nKs 4 5 6\nKt 7 8 9\nNi 1.5\nKe 0.5 0.5 0.5\nNs 96\nillum 2\nd 0.5\n"
       "map_Ka ka.pcx\nmap_Kd kd.pcx\nmap_Ks ks.pcx\nmap_Ns ns.pcx\nmap_d d.pcx\ndisp disp.pcx\nbump b.pcx\n",
       "m Ka=0.1,0.2,0.3 Kd=1,2,3 Ks=4,5,6 Kt=7,8,9 Ke=0.5,0.5,0.5 Ns=96 Ni=1.5 d=0.5 illum=2 "
       "map_Ka='ka.pcx\\n' map_Kd='kd.pcx\\n' map_Ks='ks.pcx\\n' map_Ns='ns.pcx\\n' bump='b.pcx\\n' "
       "disp='disp.pcx\\n' map_d='d.pcx\\n'"},
      {"map_bump", "newmtl m\nmap_bump n.pcx\n", "m bump='n.pcx\\n'"},
      {"tabs and leading blanks", "\t newmtl\ta\n  \tKd\t0.5 0.25\t1\n", "a Kd=0.5,0.25,1"},
      {"comments", "newmtl a\n# Kd 1 1 1\n   # Kd 1 1 1\n\n  \n", "a"},
      {"case-sensitive", "newmtl a\nkd 1 1 1\nKD 1 1 1\nNEWMTL b\n", "a"},
      {"no blank after the keyword", "newmtl a\nKd0.5 1 1\nd\n", "a"},
      {"Tr", "newmtl a\nTr 0.25\n", "a d=0.75"},
      {"d then Tr", "newmtl a\nd 0.5\nTr 0.25\n", "a d=0.75"},
      {"Tr then d", "newmtl a\nTr 0.25\nd 0.5\n", "a d=0.5"},
      {"map keeps blanks and line end", "newmtl a\nmap_Kd  a b.pcx  \n", "a map_Kd=' a b.pcx  \\n'"},
      {"map on the last line", "newmtl a\nmap_Kd t.pcx", "a map_Kd='t.pcx'"},
      {"CR LF becomes LF", "newmtl a\r\nmap_Kd t.pcx\r\n", "a map_Kd='t.pcx\\n'"},
      {"repeated map replaces", "newmtl a\nmap_Kd one\nmap_Kd two\n", "a map_Kd='two\\n'"},
      {"last newmtl appended", "newmtl a\nKd 1 0 0\nnewmtl b", "a Kd=1,0,0 | b"},
      {"same name twice", "newmtl a\nnewmtl a\n", "a | a"},
      {"settings before the first newmtl", "Kd 1 1 1\nmap_Kd x\nnewmtl a\n", "a"},
      {"name is the first word", "newmtl   name  rest\n", "name"},
      {"newmtl without a word", "newmtl \nKd 1 0 0\n", " Kd=1,0,0"},
      {"missing numbers read as 0", "newmtl a\nKd 1\nNs x\n", "a Kd=1,0,0 Ns=0"},
      {"NUL ends a line", std::string("newmtl a\0junk\nKd 1 0 0\n", 23), "a Kd=1,0,0"},
  };
  for (const Case& c : cases) {
    const Loaded got = load(c.library);
    EXPECT_EQ(got.result, OBJ_OK) << c.what;
    EXPECT_EQ(joined(got.materials), c.materials) << c.what;
  }
}

// Settings need a material to go to. Without a newmtl the load still succeeds, with a count of 0
// and a null array, and the map name read on the way must not stay allocated.
TEST(MtlParser, LibraryWithoutNewmtlIsEmpty) {
  const Loaded got = load("Kd 1 1 1\nmap_Kd x.pcx\nillum 2\n");
  EXPECT_EQ(got.result, OBJ_OK);
  EXPECT_TRUE(got.materials.empty());
  EXPECT_TRUE(got.array_null);
}

TEST(MtlParser, LongLinesArriveInPieces) {
  // A line longer than 8190 characters is read as several lines: the map
  // name is the first 8190 characters less the keyword and its blank, and
  // the rest of the line (no keyword) is ignored.
  const std::string name(9000, 'x');
  const Loaded got = load("newmtl a\nmap_Kd " + name + "\nKd 1 0 0\n");
  EXPECT_EQ(got.result, OBJ_OK);
  ASSERT_EQ(got.materials.size(), 1u);
  // "map_Kd " takes 7 of the 8190 characters, which leaves 8183 for the name. It has no line end,
  // because that arrives with the second piece. The Kd line after it must still be applied.
  EXPECT_EQ(got.materials[0], "a Kd=1,0,0 map_Kd='" + std::string(8190 - 7, 'x') + "'");
}

// Null output pointers are a parameter error. A name that cannot be opened, null included, is a
// file error, and then both outputs are cleared.
TEST(MtlParser, Failures) {
  test::TempDir dir;
  // Makes sub a folder, so that opening it by name must fail.
  dir.write("sub/x.mtl", "newmtl a\n");
  test::TestMachine tm(drive_at(dir));
  ObjMaterial dummy;
  ObjMaterial* materials = &dummy;
  int16_t count = 5;
  EXPECT_EQ(mtl_load(nullptr, &count, "lib.mtl"), OBJ_ERR_PARAM);
  EXPECT_EQ(mtl_load(&materials, nullptr, "lib.mtl"), OBJ_ERR_PARAM);
  for (const char* name : {"missing.mtl", "sub", "..\\x.mtl", "", static_cast<const char*>(nullptr)}) {
    // Set again for each name, so that the clearing is proved for each failure and not carried
    // over from the one before.
    materials = &dummy;
    count = 5;
    EXPECT_EQ(mtl_load(&materials, &count, name), OBJ_ERR_FILE) << (name ? name : "(null)");
    EXPECT_EQ(materials, nullptr);
    EXPECT_EQ(count, 0);
  }
}

TEST(MtlParser, Limits) {
  std::string lib606;
  // Each material owns a name and a map string, so giving up at the 607th has many strings to
  // free.
  for (int i = 0; i < 606; ++i) lib606 += "newmtl m" + std::to_string(i) + "\nmap_Kd t.pcx\n";
  struct Case {
    const char* what;
    std::string library;
    int16_t result;
    size_t count;
  };
  // Past a limit the library is refused whole: the count is 0, not 606. This holds whether or not
  // the last line has its line end. A name one character too long is an error and is not cut
  // short.
  const Case cases[] = {
      {"606 materials", lib606, OBJ_OK, 606},
      {"607 materials", lib606 + "newmtl last\n", OBJ_ERR_LIMIT, 0},
      {"607 materials, last line open", lib606 + "newmtl last", OBJ_ERR_LIMIT, 0},
      {"name of 4095 characters", "newmtl " + std::string(4095, 'n') + "\n", OBJ_OK, 1},
      {"name of 4096 characters", "newmtl " + std::string(4096, 'n') + "\n", OBJ_ERR_LIMIT, 0},
  };
  for (const Case& c : cases) {
    const Loaded got = load(c.library);  // also checks that nothing is left allocated
    EXPECT_EQ(got.result, c.result) << c.what;
    EXPECT_EQ(got.materials.size(), c.count) << c.what;
  }
}

TEST(MtlParser, AppendMovesTheRecordIn) {
  // Not used by name again; the allocations below need a machine to take their memory from.
  test::TestMachine tm;
  ObjMaterial m;
  mtl_set_defaults(&m);
  m.name = obj_strdup("first");
  // A null array with a count of 0 starts a new list.
  ObjMaterial* array = mtl_append(nullptr, 0, &m);
  ASSERT_NE(array, nullptr);
  // The strings now belong to the array. Setting the defaults again drops m's pointers to them
  // without freeing, so m can be filled for the next record.
  mtl_set_defaults(&m);
  m.name = obj_strdup("second");
  m.diffuse[1] = 0.5f;
  // The array may move as it grows, so the returned pointer replaces the old one.
  array = mtl_append(array, 1, &m);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(describe(array[0]), "first");
  EXPECT_EQ(describe(array[1]), "second Kd=0,0.5,0");
  // Past the limit the array is left as it was.
  EXPECT_EQ(mtl_append(array, OBJ_MAX_MATERIALS, &m), nullptr);
  EXPECT_EQ(describe(array[1]), "second Kd=0,0.5,0");
  // Frees both records with their strings. m still points to those of the second one and must not
  // be released as well.
  obj_materials_release(array, 2);
  // A null array is accepted whatever the count says.
  obj_materials_release(nullptr, 3);
}

}  // namespace
